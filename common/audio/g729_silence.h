// The G.729A frame that stands for silence in a network recording: what
// bcg729's encoder gives for 10 ms of digital silence once its state has
// settled on it. A direction that sent nothing for part of a second is
// padded with this frame, so a decoder plays silence there and not noise.
// Pure after the first call (computed once, thread-safe).
#pragma once

#include <array>
#include <cstdint>

namespace qv::audio {

const std::array<std::uint8_t, 10>& G729SilentFrame();

}  // namespace qv::audio
