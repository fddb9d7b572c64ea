// TGetZMThread: the reader of one ZM recorder (up to four analogue lines) on
// USB. Execute runs the read loop (read_loop.h) on reads of up to 1028 bytes
// until stop or device loss; ProcessBytes separates a read into status bytes
// and line samples, which drive each line's call, its call analysis and its
// 8-bit PCM recording. On stop or loss the recordings are finished. One
// thread per object. The line rules in full: docs/recorders.md.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/number_event_file.h"
#include "common/service_log.h"
#include "platform/ftdi/ftdi.h"
#include "service/capture/analogue/analogue_call_analysis.h"
#include "service/capture/readers/zm/zm_framing.h"
#include "service/capture/recording/line_recorder.h"
#include "service/capture/readers/common/read_loop.h"
#include "service/capture/scan/reader_factory.h"

namespace qvservice::readers {

inline constexpr std::size_t kZmReadBytes = 1028;
inline constexpr int kZmHoldToActivate = 3;
inline constexpr int kZmReleaseIdleStatus = 160;
inline constexpr int kZmEnablesEveryMarkers = 300;
inline constexpr int kZmFlushSamples = 8000;
inline constexpr std::int64_t kZmNoDataPauseMs = 10000;

// The three NumberEventFile counters of all ZM readers of the process.
qv::NumberEventCounters& ZmNumberEventCounters();

class TGetZMThread final : private analogue::AnalogueCallEvents, private ReadPolicy {
public:
    // `device` may be null when only ProcessBytes is used (tests, benchmark).
    TGetZMThread(ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device);
    ~TGetZMThread() override;  // finishes the recordings in progress

    // The read loop; returns on device loss or when `stop` is requested.
    void Execute(std::stop_token stop);

    // One read's bytes.
    void ProcessBytes(std::span<const std::uint8_t> bytes);

    recording::LineRecorder& recorder() { return *recorder_; }
    const analogue::AnalogueCallAnalysis& analysis() const { return analysis_; }
    bool LineActive(int line) const { return lines_[static_cast<std::size_t>(line)].active; }
    int HoldCounter(int line) const { return lines_[static_cast<std::size_t>(line)].hold; }
    bool LineEnabled(int line) const { return lines_[static_cast<std::size_t>(line)].enabled; }

    // The stream parser's callbacks.
    void Marker(int markerCount);
    void Quality(int percent);
    void Status(std::uint8_t status);
    void Sample(int line, std::uint8_t sample);

private:
    struct ZmLine {
        int hold = 0;
        bool active = false;
        bool enabled = false;
        int idleCount = 0;             // idle status bytes since the incoming call ended
        bool awaitingRelease = false;  // the incoming call ended, the release is due
        int idleRun = 0;               // idle status bytes in a row
        // The line fell silent while its incoming call waited for the answer:
        // the ring count then, and where in the post-ring buffer the line's
        // samples came back (-1: not yet).
        bool silentWhileWaiting = false;
        int ringsWhenSilent = 0;
        int backAt = -1;
        int sinceFlush = 0;            // samples recorded since the line's last write
    };

    void EndCall(int line);
    void Release(int line);
    // A waiting incoming call whose line fell silent: ended at its answer time (see above).
    void ReleaseSilentCall(int line);
    void Record(int line, std::uint8_t sample);
    void RefreshEnables();
    void Log(const std::string& message) const override;

    // ReadPolicy
    void Data(std::span<const std::uint8_t> bytes) override;
    void Lost(std::span<const std::uint8_t> bytes, bool emptySinceData) override;
    void Stopped() override { recorder_->FinishAll(); }

    // AnalogueCallEvents
    void StartIncomingRecording(int line, std::span<const std::uint8_t> audio) override;
    void StartOutgoingRecording(int line) override;
    void WriteNumberFile(std::string_view text, bool incoming, int lineNumber) override;
    void WriteRingFile(int lineIndex) override;
    void SetHold(int line, int value) override;

    ReaderContext& context_;
    std::unique_ptr<qv::platform::ftdi::FtdiDevice> device_;
    qv::ServiceLog log_;
    std::unique_ptr<recording::LineRecorder> recorder_;
    qv::NumberEventWriter events_;
    analogue::AnalogueCallAnalysis analysis_;
    std::optional<std::uint32_t> slot_;
    ZmFramingState framing_;
    std::array<ZmLine, kZmLines> lines_{};
    int lastQuality_ = 255;  // this reader's last written quality
};

// The ReaderBody of the ZM kind.
void RunZmReader(ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device,
                 std::stop_token stop);

}  // namespace qvservice::readers
