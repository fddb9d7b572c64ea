// The call tracking both E1 recorders (ZS and ZSX) share: per frame and
// enabled line, call detection on the line's two bytes against the idle
// pair, the bytes appended while the line records, and the recordings
// flushed every 8000 frames (once a second of audio). Only the detector
// steps differ between the kinds.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "service/capture/readers/call_detector.h"
#include "service/capture/readers/zs_slot.h"
#include "service/capture/recording/line_recorder.h"

namespace qvservice::readers {

class E1Calls {
public:
    explicit E1Calls(const DetectorSteps& steps) : steps_(steps) { counters_.fill(kLineIdle); }

    // One frame; `lineBytes(line)` gives the channel-1 and channel-2 byte of
    // line 0..29 in this frame.
    template <class LineBytes>
    void Frame(const LineEnables& enables, std::uint8_t idle1, std::uint8_t idle2, recording::LineRecorder& recorder,
               LineBytes&& lineBytes) {
        for (int line = 0; line < kE1Lines; ++line) {
            if (!enables[static_cast<std::size_t>(line)]) continue;
            const auto [a, b] = lineBytes(line);
            const bool idle = a == idle1 || b == idle2;
            const int field = line + 1;
            switch (StepLine(counters_[static_cast<std::size_t>(line)], idle, recorder.IsRecording(field), steps_)) {
                case LineEvent::CallEnd: recorder.CallEnded(field); break;
                case LineEvent::CallStart: recorder.CallStarted(field, recording::RecordingFormat::Alaw2ch); break;
                case LineEvent::None: break;
            }
            if (recorder.IsRecording(field)) recorder.AddFrame(field, a, b);
        }
        frameBytes_ += 2;
        if (frameBytes_ >= kE1FlushFrameBytes) {
            recorder.FlushRecordings();
            frameBytes_ = 0;
        }
    }

    // Finishes the recording of every line whose name was cleared, or of
    // every line when detection was switched off, after a settings read.
    void StopStaleRecordings(const LineEnables& enables, bool detectionOn, recording::LineRecorder& recorder) {
        for (int line = 0; line < kE1Lines; ++line) {
            if (!recorder.IsRecording(line + 1)) continue;
            if (enables[static_cast<std::size_t>(line)] && detectionOn) continue;
            recorder.CallEnded(line + 1);
            counters_[static_cast<std::size_t>(line)] = kLineIdle;
        }
    }

private:
    DetectorSteps steps_;
    std::array<std::uint16_t, kE1Lines> counters_{};
    int frameBytes_ = 0;
};

}  // namespace qvservice::readers
