#include "service/capture/readers/zm4/zm4_reader.h"

#include <cstdio>

#include "common/service_log.h"
#include "platform/fs/file_ops.h"
#include "service/capture/recording/device_loss.h"

namespace qvservice::readers {

namespace ftdi = qv::platform::ftdi;

std::string Zm4OffsetText(const Zm4Offset& offset) {
    char text[9] = {};
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", offset[0], offset[1], offset[2], offset[3]);
    return text;
}

GetZM4Thread::GetZM4Thread(ReaderContext& context, std::unique_ptr<ftdi::FtdiDevice> device,
                           LineDeviceRegistry* registry)
    : context_(context),
      device_(std::move(device)),
      registry_(registry),
      port_(device_.get()),
      processor_(Zm4Settings{context.deviceId, context.dataFolder, context.httpFolder, context.serviceFolder, true,
                             context.handOver, context.clock},
                 &port_),
      exchange_(StandardExchange(kZm4AnswerBytes, kZm4AnswerReadBytes, kAfterWritePauseMs),
                DeviceAnswerFilePath(context.dataFolder, context.deviceId), *context.clock,
                [this](const std::string& line) { Log(line); }),
      listing_(context.readers, qv::DeviceKind::ZM4, context.deviceId, *this) {}

GetZM4Thread::~GetZM4Thread() = default;

void GetZM4Thread::Log(const std::string& message) const {
    qv::ServiceLog log(context_.dataFolder / "QVService.log", 100, [this] { return context_.clock->WallNow(); });
    (void)log.Write(context_.deviceId, message);
}

void GetZM4Thread::RequestWrite(std::span<const std::uint8_t> block) { requests_.RequestWrite(block); }

void GetZM4Thread::RequestRead() { requests_.RequestRead(); }

std::optional<Zm4Offset> GetZM4Thread::offset() const {
    std::lock_guard lock(offsetMutex_);
    return offset_;
}

bool GetZM4Thread::AdjustBlock(std::vector<std::uint8_t>& block) {
    if (block.size() < kZm4BlockOffsetAt + std::tuple_size_v<Zm4Offset>) return false;
    const std::optional<Zm4Offset> own = offset();
    if (!own) {
        Log("Параметры не записаны в устройство: смещение этого устройства ещё не получено от него (нет полного ответа)");
        return false;
    }
    block[kZm4BlockMarkAt] = 0xFF;
    std::copy(own->begin(), own->end(), block.begin() + kZm4BlockOffsetAt);
    return true;
}

void GetZM4Thread::ServeRequests() {
    const ExchangeOutcome outcome = exchange_.Serve(
        requests_, *device_, [this](std::span<const std::uint8_t> bytes) { Sync(bytes); },
        [this](std::vector<std::uint8_t>& block) { return AdjustBlock(block); });
    if (!outcome.answered) return;
    Zm4Offset own{};
    std::copy_n(outcome.answer.begin() + kZm4OffsetAt, own.size(), own.begin());
    {
        std::lock_guard lock(offsetMutex_);
        offset_ = own;
    }
    if (auto written = qv::platform::WriteFileAtomically(context_.dataFolder / kZm4OffsetFile, Zm4OffsetText(own));
        !written)
        Log("Не удалось записать " + std::string(kZm4OffsetFile) + ": " + written.error().message);

    const std::uint8_t before = mode_.exchange(outcome.mode);
    ipv4_ = outcome.ipv4;
    // The USB stream ends with USB mode: its calls are over as far as this
    // reader can tell, so their files are finished now, not at unplugging.
    if (before == 1 && outcome.mode != 1) processor_.FinishAll();
    if (outcome.mode == 2)
        RegisterNetworkSide(registry_, context_.deviceId, ipv4_, registered_, [this](const std::string& l) { Log(l); });
}

void GetZM4Thread::ProcessRead(std::span<const std::uint8_t> bytes) {
    Sync(bytes);
    processor_.PlayAnnouncements();
}

void GetZM4Thread::Lost(std::span<const std::uint8_t>, bool) {
    context_.clock->SleepMs(kZm4LossPauseMs);
    if (device_->Close() != ftdi::FtStatus::Ok) Log("Ошибка дескриптора");
    Log("Ошибка передачи данных.");
    if (context_.slot) {
        if (auto marked = recording::MarkAbsent(context_.dataFolder, qv::DeviceKind::ZM4, *context_.slot); !marked)
            Log("Отметка отсутствия устройства не записана: " + marked.error().message);
    }
    // Only this reader's recordings: a network processor of the same
    // recorder keeps its own.
    processor_.FinishAll();
    if (mode_ == 2 && registry_) registry_->WatchLineDevice(context_.deviceId, ipv4_);
}

// 165 bytes a read, 1..164 dropped whole; an empty read resets the device
// in USB mode only, with the ZM4's own log line.
constexpr ReadLoopSettings kZm4Reads{.readBytes = kZm4ReadBytes,
                                     .noDataText = "Ошибка передачи данных. 0 байт получено, перезапуск USB",
                                     .noDataPauseMs = kZm4NoDataPauseMs};

void GetZM4Thread::Execute(std::stop_token stop) { ReadLoop(kZm4Reads, *this, *device_, *context_.clock, stop); }

void RunZm4Reader(ReaderContext& context, std::unique_ptr<ftdi::FtdiDevice> device, std::stop_token stop,
                  LineDeviceRegistry* registry) {
    GetZM4Thread thread(context, std::move(device), registry);
    thread.Execute(stop);
}

}  // namespace qvservice::readers
