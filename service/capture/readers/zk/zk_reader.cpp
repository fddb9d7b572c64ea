#include "service/capture/readers/zk/zk_reader.h"

#include "common/service_log.h"
#include "service/capture/readers/zs/zs_reader.h"
#include "service/capture/recording/device_loss.h"
#include "service/capture/readers/common/stream_overrun.h"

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

void GetZKThread::Execute(std::stop_token stop) {
    std::array<std::uint8_t, kZkReadBytes> block{};
    StreamOverrun overrun;
    while (!stop.stop_requested()) {
        const ftdi::ReadResult r = device_->Read(block);
        if (auto line = overrun.Note(r.lostBytes)) Log(*line);
        if (r.status != ftdi::FtStatus::Ok) {
            recording::RecoverLostDevice(context_.Loss(100), *device_, processor_.recorder(), !noData_);
            return;
        }
        if (r.bytes == kZkReadBytes) {
            noData_ = false;
            processor_.ProcessBlock(block);
        } else if (r.bytes == 0) {
            noData_ = true;
            Log("Ошибка.0 байт получено.Перезапуск usb...");
            device_->ResetDevice();
            SleepUnlessStopped(*context_.clock, kZkNoDataPauseMs, stop);
        }
        // 1..639 bytes: dropped whole; the framing goes on with the next full block.
    }
    processor_.FinishAll();
    device_->Close();
}

void RunZkReader(ReaderContext& context, std::unique_ptr<ftdi::FtdiDevice> device, std::stop_token stop) {
    GetZKThread thread(context, std::move(device));
    thread.Execute(stop);
}

}  // namespace qvservice::readers
