// G729Decoder: decodes G.729A audio (10-byte frames of 10 ms, 80 samples at
// 8000 Hz) through bcg729, for playback of network recordings. A two-channel
// stream carries the two directions interleaved byte by byte, as the network
// capture writes them; each channel has its own decoder state.
//
// Limits: only full 10-byte speech frames per channel; SID and erased frames
// are not signalled in the stream and are not handled.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/result.h"

namespace qv::audio {

class G729Decoder {
public:
    static constexpr std::size_t kFrameBytes = 10;
    static constexpr std::size_t kFrameSamples = 80;

    static Result<G729Decoder> Create(uint16_t channels);

    G729Decoder(G729Decoder&&) noexcept;
    G729Decoder& operator=(G729Decoder&&) noexcept;
    ~G729Decoder();

    uint16_t channels() const { return channels_; }
    // Input bytes of one decoding unit: one frame per channel.
    std::size_t UnitBytes() const { return kFrameBytes * channels_; }

    // Decodes whole units of `in` (a multiple of UnitBytes) into interleaved
    // samples; `out` must hold in.size() / UnitBytes() * 80 * channels values.
    // Returns the number of samples written.
    std::size_t Decode(std::span<const uint8_t> in, std::span<int16_t> out);

private:
    struct Channels;
    G729Decoder(uint16_t channels, std::unique_ptr<Channels> state);
    uint16_t channels_;
    std::unique_ptr<Channels> state_;
};

}  // namespace qv::audio
