// TGetZMThread: the reader of one ZM recorder (up to four analogue lines)
// on USB.
//
// Execute reads the device 1028 bytes at a time (a shorter read, ended by
// the read time-out, is taken the same way): heartbeat, then the stream is
// separated (zm_framing.h) into status bytes and line samples.
//
// Lines: each status byte moves a line's hold counter towards its bit (up
// to 3 while set, down to 0 while clear). A line becomes busy at the third
// set bit in a row, when it has a name in the ZM DeviceSlotFile (names read
// at the first marker and every 300 markers after); its call ends when the
// hold counter is back at 0: the recording is finished and handed over and
// the line is released with the line-end file `mumberzm`. A ringing or
// answered incoming line waits 160 further idle status bytes before its
// release; a sample that comes in that wait releases the old call first and
// begins a new one (a user picking up to dial out is not taken for the
// previous caller answered again). An incoming call whose line falls silent
// (three clear bits in a row) after the quiet that followed its last ring,
// and that neither rings again nor is answered before its answer time, was
// released before that time: when the answer time comes the call ends (the
// line-end file), and the samples since the line came back are analysed
// again as the next call, so that call's answer, digits and recording are
// its own and not the rest of the one before.
//
// Number source 0 (numbers from the recorder): every sample of a busy line
// goes through the call analysis (analogue_call_analysis.h, ZM policy),
// which starts the recordings and writes `numberzm` and `iumberzm`; the hold
// counter is 12000 at each ring burst and 50 at the answer. Any other number
// source: a busy line records from its first sample, and only `mumberzm`
// files are written.
//
// Recordings go through the reader's LineRecorder as 8-bit PCM; each line
// is written on its own count, every 8000 of its samples. Every 300 markers
// the share of complete frames is written as the sync quality at +97 of the
// slot, when it differs from this reader's last written value.
//
// Reads: a failed read is the loss of the device (device_loss.h; the port
// is not restarted when the read before it returned nothing); an empty read
// resets the device and waits 10 s.
//
// Limits: one thread per object. Stop requests are seen between reads and
// in the 10 s wait; on stop the recordings are finished.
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
