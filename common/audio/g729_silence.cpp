#include "common/audio/g729_silence.h"

extern "C" {
#include <bcg729/encoder.h>
}

namespace qv::audio {

namespace {

// Enough frames of silence for the encoder's predictors and gains to settle.
constexpr int kSettleFrames = 50;

std::array<std::uint8_t, 10> EncodeSilence() {
    std::array<std::uint8_t, 10> frame{};
    bcg729EncoderChannelContextStruct* encoder = initBcg729EncoderChannel(0);
    if (!encoder) return frame;
    const std::int16_t zeros[80] = {};
    for (int i = 0; i < kSettleFrames; ++i) {
        std::uint8_t length = 0;
        bcg729Encoder(encoder, zeros, frame.data(), &length);
    }
    closeBcg729EncoderChannel(encoder);
    return frame;
}

}  // namespace

const std::array<std::uint8_t, 10>& G729SilentFrame() {
    static const std::array<std::uint8_t, 10> frame = EncodeSilence();
    return frame;
}

}  // namespace qv::audio
