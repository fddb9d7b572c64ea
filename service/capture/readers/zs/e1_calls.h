// The call tracking both E1 recorders (ZS and ZSX) share: per frame and
// enabled line, call detection on the line's two bytes against the idle
// pair, the bytes appended while the line records, and the recordings
// flushed every 8000 frames (once a second of audio). Only the detector
// steps differ between the kinds.
//
// While the trunk has no signal (the caller says so) no call starts: the
// counters of lines that do not record stand still, so all-zero frames never
// look like calls on idle lines; a line that records goes on as ever.
// Lines without a name are watched too, but only to report, once per line
// and object, that a call came up there and is not recorded
// (TakeUnnamedCalls).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "service/capture/readers/common/call_detector.h"
#include "service/capture/readers/zs/zs_slot.h"
#include "service/capture/recording/line_recorder.h"

namespace qvservice::readers {

class E1Calls {
public:
    explicit E1Calls(const DetectorSteps& steps) : steps_(steps) { counters_.fill(kLineIdle); }

    // One frame; `lineBytes(line)` gives the channel-1 and channel-2 byte of
    // line 0..29 in this frame.
    template <class LineBytes>
    void Frame(const LineEnables& enables, std::uint8_t idle1, std::uint8_t idle2, recording::LineRecorder& recorder,
               LineBytes&& lineBytes, bool signal = true) {
        for (int line = 0; line < kE1Lines; ++line) {
            const int field = line + 1;
            if (!signal && !recorder.IsRecording(field)) continue;
            const auto [a, b] = lineBytes(line);
            const bool idle = a == idle1 || b == idle2;
            if (!enables[static_cast<std::size_t>(line)]) {
                WatchUnnamed(line, idle);
                continue;
            }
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

    // Lines (bit L for line L+1) on which a call without a line name was
    // detected since the last call, each reported once per object.
    std::uint32_t TakeUnnamedCalls() { return std::exchange(unnamedNew_, 0); }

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
    void WatchUnnamed(int line, bool idle) {
        const std::uint32_t bit = 1u << line;
        if (unnamedSeen_ & bit) return;
        auto& counter = counters_[static_cast<std::size_t>(line)];
        if (StepLine(counter, idle, false, steps_) == LineEvent::CallStart) {
            unnamedSeen_ |= bit;
            unnamedNew_ |= bit;
            counter = kLineIdle;
        }
    }

    DetectorSteps steps_;
    std::array<std::uint16_t, kE1Lines> counters_{};
    std::uint32_t unnamedSeen_ = 0;  // reported already
    std::uint32_t unnamedNew_ = 0;   // not yet taken
    int frameBytes_ = 0;
};

// One ServiceLog line per line bit of `lines` (TakeUnnamedCalls).
template <class Log>
void LogUnnamedCalls(std::uint32_t lines, Log&& log) {
    for (int line = 0; lines != 0 && line < kE1Lines; ++line) {
        if (!(lines & (1u << line))) continue;
        lines &= ~(1u << line);
        log("Вызов на линии " + std::to_string(line + 1) +
            ", у которой нет имени: линия не записывается (имя задаётся в настройках регистратора)");
    }
}

}  // namespace qvservice::readers
