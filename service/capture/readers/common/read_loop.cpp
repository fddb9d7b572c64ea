#include "service/capture/readers/common/read_loop.h"

#include <algorithm>
#include <vector>

#include "service/capture/readers/common/stream_overrun.h"

namespace qvservice::readers {

namespace ftdi = qv::platform::ftdi;

void SleepUnlessStopped(qv::platform::Clock& clock, std::int64_t ms, std::stop_token stop) {
    constexpr std::int64_t kSlice = 100;
    for (std::int64_t left = ms; left > 0 && !stop.stop_requested(); left -= kSlice)
        clock.SleepMs(std::min(left, kSlice));
}

ReadOutcome SortRead(const ftdi::ReadResult& r, std::size_t readBytes, bool onlyIoErrorLoses) {
    if (r.status != ftdi::FtStatus::Ok)
        return onlyIoErrorLoses && r.status != ftdi::FtStatus::IoError ? ReadOutcome::Failed : ReadOutcome::Lost;
    const std::size_t bytes = std::min(r.bytes, readBytes);
    if (bytes == 0) return ReadOutcome::None;
    return bytes == readBytes ? ReadOutcome::Full : ReadOutcome::Short;
}

void ReadLoop(const ReadLoopSettings& settings, ReadPolicy& policy, ftdi::FtdiDevice& device,
              qv::platform::Clock& clock, std::stop_token stop) {
    std::vector<std::uint8_t> buffer(settings.readBytes);
    StreamOverrun overrun;
    bool failing = false;        // the last failed read was logged
    bool emptySinceData = false;  // an empty read came since the last data
    while (!stop.stop_requested()) {
        policy.BeforeRead();
        const ftdi::ReadResult r = device.Read(buffer);
        if (settings.noteOverruns)
            if (auto line = overrun.Note(r.lostBytes)) policy.Log(*line);
        const std::span<const std::uint8_t> got(buffer.data(), std::min(r.bytes, buffer.size()));
        switch (SortRead(r, buffer.size(), settings.onlyIoErrorLoses)) {
            case ReadOutcome::Lost:
                policy.Lost(got, emptySinceData);
                return;
            case ReadOutcome::Failed:
                // Not a loss, but the read will likely fail again at once:
                // pause instead of spinning, and say so once.
                if (!failing) policy.Log(std::string("Ошибка чтения устройства: ") + ftdi::FtStatusName(r.status));
                failing = true;
                SleepUnlessStopped(clock, kFailedReadPauseMs, stop);
                break;
            case ReadOutcome::None:
                emptySinceData = true;
                policy.NoData();
                if (policy.ResetsOnNoData()) {
                    policy.Log(settings.noDataText);
                    device.ResetDevice();
                }
                SleepUnlessStopped(clock, settings.noDataPauseMs, stop);
                break;
            case ReadOutcome::Short:
                // A frame-based kind drops a cut read whole; its framing
                // goes on with the next full read.
                if (!settings.shortReadsAreData) break;
                [[fallthrough]];
            case ReadOutcome::Full:
                emptySinceData = false;
                failing = false;
                policy.Data(got);
                break;
        }
        policy.AfterRead();
    }
    policy.Stopped();
    device.Close();
}

}  // namespace qvservice::readers
