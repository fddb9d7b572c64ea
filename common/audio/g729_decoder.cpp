#include "common/audio/g729_decoder.h"

extern "C" {
#include <bcg729/decoder.h>
}

#include <array>
#include <string>

namespace qv::audio {

struct G729Decoder::Channels {
    std::array<bcg729DecoderChannelContextStruct*, 2> ctx{nullptr, nullptr};
    ~Channels() {
        for (auto* c : ctx)
            if (c) closeBcg729DecoderChannel(c);
    }
};

Result<G729Decoder> G729Decoder::Create(uint16_t channels) {
    if (channels != 1 && channels != 2) {
        return Fail("G.729A: " + std::to_string(channels) + " channels (1 or 2 supported)");
    }
    auto state = std::make_unique<Channels>();
    for (uint16_t c = 0; c < channels; ++c) {
        state->ctx[c] = initBcg729DecoderChannel();
        if (!state->ctx[c]) return Fail("G.729A: decoder channel could not be created");
    }
    return G729Decoder(channels, std::move(state));
}

G729Decoder::G729Decoder(uint16_t channels, std::unique_ptr<Channels> state)
    : channels_(channels), state_(std::move(state)) {}
G729Decoder::G729Decoder(G729Decoder&&) noexcept = default;
G729Decoder& G729Decoder::operator=(G729Decoder&&) noexcept = default;
G729Decoder::~G729Decoder() = default;

std::size_t G729Decoder::Decode(std::span<const uint8_t> in, std::span<int16_t> out) {
    const std::size_t units = in.size() / UnitBytes();
    std::array<uint8_t, kFrameBytes> frame{};
    std::array<int16_t, kFrameSamples> pcm{};
    for (std::size_t u = 0; u < units; ++u) {
        const uint8_t* unit = in.data() + u * UnitBytes();
        int16_t* dst = out.data() + u * kFrameSamples * channels_;
        for (uint16_t c = 0; c < channels_; ++c) {
            for (std::size_t i = 0; i < kFrameBytes; ++i) frame[i] = unit[i * channels_ + c];
            bcg729Decoder(state_->ctx[c], frame.data(), kFrameBytes, 0, 0, 0, pcm.data());
            for (std::size_t i = 0; i < kFrameSamples; ++i) dst[i * channels_ + c] = pcm[i];
        }
    }
    return units * kFrameSamples * channels_;
}

}  // namespace qv::audio
