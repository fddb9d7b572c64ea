#include "service/capture/recording/device_loss.h"

#include <array>

#include "common/service_log.h"
#include "platform/fs/file.h"
#include "service/capture/usb_port_restart.h"

namespace qvservice::recording {

namespace fs = std::filesystem;

namespace {

qv::platform::Clock& ClockOf(const LossContext& context) {
    return context.clock ? *context.clock : qv::platform::RealClock();
}

void Log(const LossContext& context, const std::string& message) {
    qv::ServiceLog log(context.dataFolder / "QVService.log", context.logAttempts < 1 ? 1 : context.logAttempts);
    (void)log.Write(context.deviceId, message);
}

}  // namespace

qv::Status MarkAbsent(const fs::path& dataFolder, qv::DeviceKind kind, std::uint32_t slot) {
    auto file = qv::DeviceSlotFile::Open(dataFolder, qv::SlotFileFor(kind), qv::DeviceSlotFile::Access::Update,
                                         qv::platform::RetryPolicy{20, std::chrono::milliseconds(10)});
    if (!file) return qv::Fail(file.error().message);
    return file->WriteByte(slot, qv::SlotField::Presence, 0, '-');
}

void CloseAllRecordings(const LossContext& context, RecordingSink& sink) {
    if (context.slot) {
        if (auto marked = MarkAbsent(context.dataFolder, context.kind, *context.slot); !marked)
            Log(context, "Не удалось отметить отсутствие устройства: " + marked.error().message);
    }
    // Only the reader's own recordings, each with its final write: a file of
    // another writer of the same recorder keeps growing under its owner.
    sink.FinishAll();
}

void RecoverLostDevice(const LossContext& context, qv::platform::ftdi::FtdiDevice& device, RecordingSink& sink,
                       bool mayRestartPort) {
    qv::platform::Clock& clock = ClockOf(context);
    Log(context, "Ошибка передачи данных.");
    if (device.Close() != qv::platform::ftdi::FtStatus::Ok) Log(context, "Ошибка дескриптора");
    CloseAllRecordings(context, sink);
    clock.SleepMs(kLossSettleMs);

    DeviceHost* host = context.host;
    const bool listed = host && host->IsAttached(context.deviceId);
    if (!listed) {
        Log(context, "Устройство отключено");
        return;
    }
    if (!mayRestartPort) return;
    // A newer reader already has the device: it is working, leave it alone.
    if (host->NewerReaderRuns(context.deviceId, context.generation)) {
        Log(context, "Устройство снова работает, перезагрузка usb порта не нужна");
        return;
    }
    if (!host->TakeRestartTicket(context.deviceId)) {
        Log(context, "Перезагрузка usb порта пропущена: последняя была меньше минуты назад");
        return;
    }
    Log(context, "Попытка перезагрузить usb порт...");
    const std::string instance = UsbInstanceId(context.deviceId);
    host->SetUsbPortState(instance, 0);
    clock.SleepMs(kPortOffMs);
    host->SetUsbPortState(instance, 1);
}

HeartbeatClock& HeartbeatClockFor(qv::DeviceKind kind) {
    static std::array<HeartbeatClock, 8> clocks;
    return clocks[static_cast<std::size_t>(kind) % clocks.size()];
}

bool WriteHeartbeat(const fs::path& dataFolder, std::string_view deviceId, HeartbeatClock& shared,
                    qv::platform::Clock& clock) {
    const std::uint32_t now = static_cast<std::uint32_t>(clock.NowMs());
    if (static_cast<std::uint32_t>(now - shared.lastTick.load(std::memory_order_relaxed)) <= kHeartbeatIntervalMs)
        return false;
    shared.lastTick.store(now, std::memory_order_relaxed);
    const fs::path file = dataFolder / ("mon" + std::string(deviceId));
    if (auto heartbeat = qv::platform::File::Open(file, qv::platform::File::Mode::Replace))
        (void)heartbeat->Write(std::string_view("\x01", 1));
    return true;
}

}  // namespace qvservice::recording
