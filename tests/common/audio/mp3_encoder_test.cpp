#include "common/audio/mp3_encoder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::audio {
namespace {

std::vector<int16_t> Tone(std::size_t frames, uint16_t channels) {
    std::vector<int16_t> pcm(frames * channels);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(8000 * std::sin(0.3 * i));
    return pcm;
}

// Walks the MPEG frame headers; returns the frame count, or -1 at a byte
// that is not a frame header. At 8000 Hz (MPEG 2.5 layer III) a frame holds
// 576 samples and 72 × bitrate / 8000 bytes.
int CountFrames(const std::vector<uint8_t>& mp3, uint32_t kbps, int channels) {
    const std::size_t frameBytes = 72 * kbps * 1000 / 8000;
    int frames = 0;
    for (std::size_t at = 0; at < mp3.size(); at += frameBytes, ++frames) {
        if (at + 4 > mp3.size()) return -1;
        const uint8_t* h = &mp3[at];
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return -1;
        if ((h[1] & 0x18) != 0x00) return -1;  // version bits 00: MPEG 2.5
        if ((h[1] & 0x06) != 0x02) return -1;  // layer III
        if (((h[2] >> 2) & 0x03) != 0x02) return -1;  // 8000 Hz in MPEG 2.5
        const bool mono = (h[3] >> 6) == 3;
        if (mono != (channels == 1)) return -1;
    }
    return frames;
}

TEST(Mp3Encoder, WritesWholeFramesAndFlushesTheRest) {
    for (uint16_t channels : {1, 2}) {
        auto enc = Mp3Encoder::Create({8000, channels, 16, 5});
        ASSERT_TRUE(enc) << enc.error().message;
        std::vector<uint8_t> out;
        const auto pcm = Tone(4000, channels);  // half a second per call
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(enc->Encode(pcm, out));
        const std::size_t beforeFlush = out.size();
        ASSERT_TRUE(enc->Finish(out));
        EXPECT_GT(out.size(), beforeFlush) << "the flush gives the frames LAME still held";
        const int frames = CountFrames(out, 16, channels);
        // 16000 samples need 28 frames; LAME's delay adds at most three more.
        EXPECT_GE(frames, 28);
        EXPECT_LE(frames, 31);
        EXPECT_FALSE(enc->Encode(pcm, out)) << "no input after the flush";
    }
}

TEST(Mp3Encoder, RefusesRatesAndChannelsItCannotEncode) {
    EXPECT_FALSE(Mp3Encoder::Create({8000, 3, 16, 5}));
    EXPECT_FALSE(Mp3Encoder::Create({8000, 1, 320, 5}));
    EXPECT_FALSE(Mp3Encoder::Create({8000, 1, 17, 5}));
    auto enc = Mp3Encoder::Create({8000, 2, 16, 5});
    ASSERT_TRUE(enc);
    std::vector<uint8_t> out;
    const int16_t odd[3] = {1, 2, 3};
    EXPECT_FALSE(enc->Encode(odd, out)) << "half a stereo frame";
}

}  // namespace
}  // namespace qv::audio
