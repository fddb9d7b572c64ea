#include "service/capture/readers/zk/zk_reader.h"

#include "common/service_log.h"
#include "service/capture/recording/device_loss.h"

namespace qvservice::readers {

namespace ftdi = qv::platform::ftdi;

GetZKThread::GetZKThread(ReaderContext& context, std::unique_ptr<ftdi::FtdiDevice> device)
    : context_(context),
      device_(std::move(device)),
      processor_(ZkxSettings{context.deviceId, context.dataFolder, context.handOver, context.clock,
                             qv::DeviceKind::ZK}) {}

void GetZKThread::Log(const std::string& message) const {
    qv::ServiceLog log(context_.dataFolder / "QVService.log", 100, [this] { return context_.clock->WallNow(); });
    (void)log.Write(context_.deviceId, message);
}

// 640-byte blocks: 1..639 bytes are dropped whole, the framing goes on with
// the next full block.
constexpr ReadLoopSettings kZkReads{.readBytes = kZkReadBytes, .noDataPauseMs = kZkNoDataPauseMs};

void GetZKThread::Execute(std::stop_token stop) { ReadLoop(kZkReads, *this, *device_, *context_.clock, stop); }

// The port is restarted only when no empty read came since the last full block.
void GetZKThread::Lost(std::span<const std::uint8_t>, bool emptySinceData) {
    recording::RecoverLostDevice(context_.Loss(100), *device_, processor_.recorder(), !emptySinceData);
}

void RunZkReader(ReaderContext& context, std::unique_ptr<ftdi::FtdiDevice> device, std::stop_token stop) {
    GetZKThread thread(context, std::move(device));
    thread.Execute(stop);
}

}  // namespace qvservice::readers
