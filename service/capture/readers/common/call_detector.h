// Call detection on one E1 line from its idle pattern: a 16-bit counter per
// line moves towards 0 with every active frame (neither channel shows its
// idle byte) and towards 0xFFFF with every idle frame; a call starts when
// the counter reaches 0 while the line does not record and ends when it
// reaches 0xFFFF while it records. The two recorder kinds move it by
// different steps:
//
//            idle frame                       active frame
//   ZS       + 40, at most 0xFFFF             - 200; below 2001 drops to 0
//   ZSX      + 8; above 0xFDDE becomes 0xFFFF - 2000; below 2001 drops to 0
//
// From idle a ZS line starts at the 319th active frame and ends at the
// 1639th idle frame; a ZSX line at the 33rd and the 8125th. The counter
// never wraps. Pure and branch-light: one call per line and frame.
#pragma once

#include <cstdint>

namespace qvservice::readers {

inline constexpr std::uint16_t kLineIdle = 0xFFFF;  // counter at start
// Frame bytes (two per frame) between two once-a-second writes: 8000 frames.
inline constexpr int kE1FlushFrameBytes = 16000;

struct DetectorSteps {
    std::uint16_t idleStep;
    std::uint16_t idleJumpAbove;  // above this an idle frame jumps to 0xFFFF
    std::uint16_t activeStep;
};

inline constexpr DetectorSteps kZsSteps{40, 0xFFFF - 40, 200};
inline constexpr DetectorSteps kZsxSteps{8, 0xFDDE, 2000};

enum class LineEvent : std::uint8_t { None, CallStart, CallEnd };

// One frame of one line. `idle`: either channel showed its idle byte.
inline LineEvent StepLine(std::uint16_t& counter, bool idle, bool recording, const DetectorSteps& steps) {
    if (idle) {
        if (counter != kLineIdle)
            counter = counter > steps.idleJumpAbove ? kLineIdle : static_cast<std::uint16_t>(counter + steps.idleStep);
        return counter == kLineIdle && recording ? LineEvent::CallEnd : LineEvent::None;
    }
    if (counter != 0) counter = counter < 2001 ? 0 : static_cast<std::uint16_t>(counter - steps.activeStep);
    return counter == 0 && !recording ? LineEvent::CallStart : LineEvent::None;
}

}  // namespace qvservice::readers
