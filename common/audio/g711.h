// G.711 A-law and mu-law, exactly as ITU-T G.711 defines them: decoding to the
// midpoint of each segment step (16-bit left-justified linear), encoding by the
// standard's segment search. Both directions are table-driven: 256-entry
// decode tables and encode tables indexed by the 13-bit (A-law) or 14-bit
// (mu-law) linear value, built at compile time. Pure; no state.
#pragma once

#include <cstdint>
#include <span>

namespace qv::audio {

int16_t AlawToLinear(uint8_t code);
int16_t MulawToLinear(uint8_t code);
uint8_t LinearToAlaw(int16_t sample);
uint8_t LinearToMulaw(int16_t sample);

// Bulk forms; `out` must hold `in.size()` values.
void DecodeAlaw(std::span<const uint8_t> in, std::span<int16_t> out);
void DecodeMulaw(std::span<const uint8_t> in, std::span<int16_t> out);
void EncodeAlaw(std::span<const int16_t> in, std::span<uint8_t> out);
void EncodeMulaw(std::span<const int16_t> in, std::span<uint8_t> out);

}  // namespace qv::audio
