// Per-kind framers: a framer turns the state of a recorder's lines during one
// frame period into the bytes the recorder sends for that period. Framers are
// pure (the same input always gives the same bytes) so a reader's tests can
// use them as fixture generators without a running simulator.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace qvsim {

enum class Kind { ZS, ZSX, ZK, ZKX, ZM, ZM4, ZWN, None, Z1W };

const char* KindName(Kind kind);
// "ZS", "zsx", ... ; "none" is a device that is listed and opens but sends nothing.
qv::Result<Kind> ParseKind(const std::string& text);
// The kind a Kolven DeviceId names (position 9 letter, '1' a Z1W;
// position 10 '4', position 11 'X'); an error for anything else.
qv::Result<Kind> KindOfDeviceId(const std::string& deviceId);
// Lines a recorder of this kind carries (0 for None).
int LineCount(Kind kind);

// One line during one frame period.
struct LineFrame {
    bool active = false;    // a call is up on the line
    bool ringing = false;
    std::span<const std::int16_t> channel1;  // SamplesPerFrame() linear samples
    std::span<const std::int16_t> channel2;
    std::uint64_t ringSample = 0;  // ZM: samples since the ring began (the steps' phase)
};

struct FrameInput {
    bool signal = true;  // the trunk or line interface delivers a signal
    std::span<const LineFrame> lines;
    // ZSX: the D-channel byte of each direction in this frame (flag fill when idle).
    std::array<std::uint8_t, 2> dchannel{0x7E, 0x7E};
};

class Framer {
public:
    virtual ~Framer() = default;
    virtual Kind kind() const = 0;
    // Samples per line and channel in one frame; 8000 / this = frames per second.
    virtual int SamplesPerFrame() const = 0;
    virtual void AppendFrame(const FrameInput& input, std::vector<std::uint8_t>& out) const = 0;
};

// Device options a framer may take from the scenario.
struct FramerOptions {
    std::uint8_t idle1 = 0x54;  // ZS: idle byte of channel 1 on a line without a call
    std::uint8_t idle2 = 0x54;
};

// The framer of a kind, or an error naming a kind whose framing is not built.
qv::Result<std::unique_ptr<Framer>> MakeFramer(Kind kind, const FramerOptions& options);

}  // namespace qvsim
