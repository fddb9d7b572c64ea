#include "service/capture/readers/zkx/zkx_reader.h"

#include "common/service_log.h"
#include "service/capture/recording/device_loss.h"

namespace qvservice::readers {

namespace ftdi = qv::platform::ftdi;

GetZKXThread::GetZKXThread(ReaderContext& context, std::unique_ptr<ftdi::FtdiDevice> device,
                           LineDeviceRegistry* registry)
    : context_(context),
      device_(std::move(device)),
      registry_(registry),
      processor_(ZkxSettings{context.deviceId, context.dataFolder, context.handOver, context.clock,
                             qv::DeviceKind::ZKX}),
      exchange_(StandardExchange(qv::kDeviceAnswerSize, kZkxAnswerReadBytes, kAfterWritePauseMs),
                DeviceAnswerFilePath(context.dataFolder, context.deviceId), *context.clock,
                [this](const std::string& line) { Log(line); }),
      listing_(context.readers, qv::DeviceKind::ZKX, context.deviceId, *this) {}

GetZKXThread::~GetZKXThread() = default;

void GetZKXThread::Log(const std::string& message) const {
    qv::ServiceLog log(context_.dataFolder / "QVService.log", 100, [this] { return context_.clock->WallNow(); });
    (void)log.Write(context_.deviceId, message);
}

void GetZKXThread::RequestWrite(std::span<const std::uint8_t> block) { requests_.RequestWrite(block); }

void GetZKXThread::RequestRead() { requests_.RequestRead(); }

void GetZKXThread::ServeRequests() {
    const ExchangeOutcome outcome = exchange_.Serve(
        requests_, *device_, [this](std::span<const std::uint8_t> bytes) { processor_.ProcessBlock(bytes); });
    if (!outcome.answered) return;
    const std::uint8_t before = mode_.exchange(outcome.mode);
    ipv4_ = outcome.ipv4;
    // The USB stream ends with USB mode: its calls are over as far as this
    // reader can tell, so their files are finished now, not at unplugging.
    if (before == 1 && outcome.mode != 1) processor_.FinishAll();
    if (outcome.mode == 2)
        RegisterNetworkSide(registry_, context_.deviceId, ipv4_, registered_, [this](const std::string& l) { Log(l); });
}

void GetZKXThread::Lost(std::span<const std::uint8_t>, bool) {
    recording::CloseAllRecordings(context_.Loss(100), processor_.recorder());
    if (device_->Close() != ftdi::FtStatus::Ok) Log("Ошибка дескриптора");
    if (mode_ == 2 && registry_) registry_->WatchLineDevice(context_.deviceId, ipv4_);
}

// 640-byte blocks, 1..639 bytes dropped whole; an empty read resets the
// device in USB mode only.
constexpr ReadLoopSettings kZkxReads{.readBytes = kZkReadBytes, .noDataPauseMs = kZkxNoDataPauseMs};

void GetZKXThread::Execute(std::stop_token stop) { ReadLoop(kZkxReads, *this, *device_, *context_.clock, stop); }

void RunZkxReader(ReaderContext& context, std::unique_ptr<ftdi::FtdiDevice> device, std::stop_token stop,
                  LineDeviceRegistry* registry) {
    GetZKXThread thread(context, std::move(device), registry);
    thread.Execute(stop);
}

}  // namespace qvservice::readers
