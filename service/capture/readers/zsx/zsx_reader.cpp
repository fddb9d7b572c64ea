#include "service/capture/readers/zsx/zsx_reader.h"

#include <algorithm>

#include "service/capture/readers/zs/zs_reader.h"
#include "service/capture/recording/device_loss.h"

namespace qvservice::readers {

namespace ftdi = qv::platform::ftdi;
namespace fs = std::filesystem;

namespace {

ZsxSettings ProcessorFor(const ReaderContext& c) {
    return ZsxSettings{c.deviceId, c.dataFolder, c.serviceFolder, c.handOver, c.clock};
}

}  // namespace

GetZSXThread::GetZSXThread(ReaderContext& context, std::unique_ptr<ftdi::FtdiDevice> device,
                           LineDeviceRegistry* registry)
    : context_(context),
      device_(std::move(device)),
      registry_(registry),
      log_(context.dataFolder / "QVService.log", 1, [&context] { return context.clock->WallNow(); }),
      processor_(ProcessorFor(context)),
      exchange_(StandardExchange(qv::kDeviceAnswerSize, kAnswerBufferBytes, kAfterWritePauseMs),
                DeviceAnswerFilePath(context.dataFolder, context.deviceId), *context.clock,
                [this](const std::string& line) { Log(line); }),
      listing_(context.readers, qv::DeviceKind::ZSX, context.deviceId, *this) {}

GetZSXThread::~GetZSXThread() = default;

void GetZSXThread::Log(const std::string& message) const { (void)log_.Write(context_.deviceId, message); }

void GetZSXThread::RequestWrite(std::span<const std::uint8_t> block) { requests_.RequestWrite(block); }

void GetZSXThread::RequestRead() { requests_.RequestRead(); }

void GetZSXThread::ServeRequests() {
    const ExchangeOutcome outcome = exchange_.Serve(
        requests_, *device_, [this](std::span<const std::uint8_t> bytes) { processor_.ProcessBlock(bytes); });
    if (!outcome.answered) return;
    mode_ = outcome.mode;
    ipv4_ = outcome.ipv4;
    if (outcome.mode == 2)
        RegisterNetworkSide(registry_, context_.deviceId, ipv4_, registered_, [this](const std::string& l) { Log(l); });
}

// 480 bytes a read; a shorter one (the stream stopped mid-frame) goes to the
// processor too, which takes any chunking.
constexpr ReadLoopSettings kZsxReads{.readBytes = kZsxReadBytes, .shortReadsAreData = true,
                                     .noDataPauseMs = kNoDataPauseMs};

void GetZSXThread::Execute(std::stop_token stop) { ReadLoop(kZsxReads, *this, *device_, *context_.clock, stop); }

void GetZSXThread::Lost(std::span<const std::uint8_t>, bool) {
    context_.clock->SleepMs(kBeforeLossMs);
    Log("Ошибка передачи данных.");
    device_->Close();
    recording::CloseAllRecordings(context_.Loss(1), processor_.recorder());
    if (mode_ == 2 && registry_) registry_->WatchLineDevice(context_.deviceId, ipv4_);
}

void RunZsxReader(ReaderContext& context, std::unique_ptr<ftdi::FtdiDevice> device, std::stop_token stop,
                  LineDeviceRegistry* registry) {
    GetZSXThread thread(context, std::move(device), registry);
    thread.Execute(stop);
}

}  // namespace qvservice::readers
