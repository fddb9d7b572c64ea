#include "common/audio/codec_registry.h"

#include <gtest/gtest.h>

#include <cmath>

extern "C" {
#include <bcg729/encoder.h>
}

#include "common/audio/g711.h"
#include "common/audio/wav_output.h"

namespace qv::audio {
namespace {

std::vector<int16_t> Tone(std::size_t frames, uint16_t channels, double hz = 440) {
    std::vector<int16_t> pcm(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (uint16_t c = 0; c < channels; ++c)
            pcm[i * channels + c] = static_cast<int16_t>((c ? 5000 : 9000) * std::sin(2 * M_PI * hz * (c + 1) * i / 8000.0));
    return pcm;
}

std::vector<uint8_t> EncodeAll(AudioEncoder& enc, const std::vector<int16_t>& pcm) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(enc.Encode(pcm, out));
    EXPECT_TRUE(enc.Finish(out));
    return out;
}

TEST(WaveFormat, SerializesAndParsesWithExtraBytes) {
    WaveFormat f{kTagMp3, 1, 8000, 2000, 1, 0, {1, 0, 2, 0, 0, 0, 144, 0, 1, 0, 0, 0}};
    const std::string bytes = f.Serialize();
    ASSERT_EQ(bytes.size(), 30u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[16]), 12);  // cbSize
    auto back = ParseWaveFormat({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, f);
}

TEST(WaveFormat, RejectsShortOrOverlongBlocks) {
    const std::string block = PcmFormat(1, 8).Serialize();
    const auto* p = reinterpret_cast<const uint8_t*>(block.data());
    EXPECT_FALSE(ParseWaveFormat({p, 15}));
    EXPECT_TRUE(ParseWaveFormat({p, 16}));
    std::string lying = block;
    lying[16] = 4;  // claims 4 extra bytes that are not there
    EXPECT_FALSE(ParseWaveFormat({reinterpret_cast<const uint8_t*>(lying.data()), lying.size()}));
}

TEST(WavOutput, HeaderHasFormatBlockAsGivenAndDataRightAfter) {
    const WaveFormat f = G711Format(kTagAlaw, 2);
    const std::string h = BuildWavHeader(f, 1000);
    ASSERT_EQ(h.size(), WavHeaderSize(f));
    ASSERT_EQ(h.size(), 46u);
    EXPECT_EQ(h.substr(0, 4), "RIFF");
    EXPECT_EQ(static_cast<uint8_t>(h[4]) | static_cast<uint8_t>(h[5]) << 8, 18 + 1000 + 20);
    EXPECT_EQ(h.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(static_cast<uint8_t>(h[16]), 18);
    EXPECT_EQ(h.substr(20, 18), f.Serialize());
    EXPECT_EQ(h.substr(38, 4), "data");
    EXPECT_EQ(static_cast<uint8_t>(h[42]) | static_cast<uint8_t>(h[43]) << 8, 1000);
}

// Every offered target can be produced from both recorder sources, and the
// sample formats give exactly one block per sample frame.
TEST(CodecRegistry, EveryOfferedFormatEncodes) {
    for (const WaveFormat& source : {PcmFormat(1, 8), G711Format(kTagAlaw, 2)}) {
        const auto list = ConvertibleFormats(source);
        ASSERT_GE(list.size(), 20u);
        for (const auto& entry : list) {
            SCOPED_TRACE(entry.DisplayName());
            auto enc = CreateEncoder(entry.format, source.channels, 8000);
            ASSERT_TRUE(enc) << enc.error().message;
            const auto out = EncodeAll(**enc, Tone(8000, source.channels));
            if (entry.format.formatTag == kTagMp3) {
                // One second at the nominal rate, within the encoder delay and last frame.
                EXPECT_NEAR(static_cast<double>(out.size()), entry.format.avgBytesPerSec, entry.format.avgBytesPerSec * 0.35);
            } else {
                EXPECT_EQ(out.size(), 8000u * entry.format.blockAlign);
            }
        }
    }
}

TEST(CodecRegistry, ListsNamesTheServerShows) {
    const auto list = ConvertibleFormats(PcmFormat(2, 16));
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().DisplayName(), "PCM (8000 Гц; 8 бит; Моно)");
    bool mp3 = false;
    for (const auto& e : list)
        if (e.format.formatTag == kTagMp3 && e.format.avgBytesPerSec == 2000 && e.format.channels == 2) {
            EXPECT_EQ(e.DisplayName(), "MPEG Layer-3 (16 кбит/с; 8000 Гц; Стерео)");
            EXPECT_EQ(e.format.extra.size(), 12u);
            EXPECT_EQ(e.format.extra[6], 144);  // frame size of 16 kbit/s at 8000 Hz
            mp3 = true;
        }
    EXPECT_TRUE(mp3);
    EXPECT_TRUE(ConvertibleFormats(WaveFormat{0x1234, 1, 8000, 8000, 1, 8, {}}).empty());
}

TEST(CodecRegistry, FindsFullFormatBySixValues) {
    WaveFormat wanted{kTagMp3, 1, 8000, 2000, 1, 0, {}};
    auto full = FindConvertibleFormat(PcmFormat(1, 8), wanted);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->extra.size(), 12u);
    wanted.avgBytesPerSec = 2100;
    EXPECT_FALSE(FindConvertibleFormat(PcmFormat(1, 8), wanted));
}

TEST(CodecRegistry, RefusesFormatsItCannotProduce) {
    const WaveFormat bad[] = {
        PcmFormat(1, 16, 11025),                    // another rate: no resampling
        WaveFormat{kTagPcm, 1, 8000, 8000, 2, 16, {}},  // inconsistent byte rate
        PcmFormat(3, 8),                            // three channels
        WaveFormat{kTagMp3, 1, 8000, 1100, 1, 0, {}},   // 8.8 kbit/s
        WaveFormat{kTagMp3, 1, 8000, 40000, 1, 0, {}},  // 320 kbit/s: not at 8000 Hz
        WaveFormat{kTagG729a, 2, 8000, 2000, 0, 1, {}},  // no G.729 encoder
        WaveFormat{0x31, 1, 8000, 1625, 65, 0, {}},     // GSM 6.10
    };
    for (const auto& f : bad) EXPECT_FALSE(CreateEncoder(f, 2, 8000)) << f.formatTag << " " << f.avgBytesPerSec;
}

TEST(CodecRegistry, SampleCodecsConvertExactly) {
    // 8-bit PCM survives 16-bit and back; A-law survives PCM and back.
    auto pcm8 = CreateDecoder(PcmFormat(1, 8));
    ASSERT_TRUE(pcm8);
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    std::vector<int16_t> pcm(256);
    ASSERT_EQ((*pcm8)->Decode(all, pcm), 256u);
    auto back = CreateEncoder(PcmFormat(1, 8), 1, 8000);
    ASSERT_TRUE(back);
    EXPECT_EQ(EncodeAll(**back, pcm), all);

    auto alaw = CreateDecoder(G711Format(kTagAlaw, 2));
    ASSERT_TRUE(alaw);
    ASSERT_EQ((*alaw)->Decode(all, pcm), 256u);
    auto again = CreateEncoder(G711Format(kTagAlaw, 2), 2, 8000);
    ASSERT_TRUE(again);
    EXPECT_EQ(EncodeAll(**again, pcm), all);
}

TEST(CodecRegistry, ChannelChangesAverageOrCopy) {
    auto mono = CreateEncoder(PcmFormat(1, 16), 2, 8000);
    ASSERT_TRUE(mono);
    const auto down = EncodeAll(**mono, {1000, 3000, -4000, 2000, 32767, 32767});
    EXPECT_EQ(down, (std::vector<uint8_t>{0xD0, 0x07, 0x18, 0xFC, 0xFF, 0x7F}));  // 2000, -1000, 32767
    auto stereo = CreateEncoder(PcmFormat(2, 16), 1, 8000);
    ASSERT_TRUE(stereo);
    EXPECT_EQ(EncodeAll(**stereo, {-2}), (std::vector<uint8_t>{0xFE, 0xFF, 0xFE, 0xFF}));
}

TEST(CodecRegistry, DecodersIgnoreTrailingPartialUnits) {
    auto alaw = CreateDecoder(G711Format(kTagAlaw, 2));
    ASSERT_TRUE(alaw);
    std::vector<uint8_t> in{0xD5, 0xD5, 0xD5};
    std::vector<int16_t> out(3);
    EXPECT_EQ((*alaw)->Decode(in, out), 2u);
}

// G.729A frames made by bcg729's encoder decode back to the tone, the two
// directions kept apart although their bytes are interleaved.
TEST(CodecRegistry, DecodesInterleavedTwoChannelG729a) {
    const std::size_t frames = 50;  // half a second
    const auto tone = Tone(frames * 80, 2, 300);
    std::vector<uint8_t> stream(frames * 20);
    for (int c = 0; c < 2; ++c) {
        auto* enc = initBcg729EncoderChannel(0);
        ASSERT_NE(enc, nullptr);
        for (std::size_t f = 0; f < frames; ++f) {
            int16_t in[80];
            for (int i = 0; i < 80; ++i) in[i] = tone[(f * 80 + i) * 2 + c];
            uint8_t bits[10];
            uint8_t len = 0;
            bcg729Encoder(enc, in, bits, &len);
            ASSERT_EQ(len, 10);
            for (int i = 0; i < 10; ++i) stream[f * 20 + i * 2 + c] = bits[i];
        }
        closeBcg729EncoderChannel(enc);
    }
    auto dec = CreateDecoder(WaveFormat{kTagG729a, 2, 8000, 2000, 0, 1, {}});
    ASSERT_TRUE(dec) << dec.error().message;
    EXPECT_EQ((*dec)->UnitBytes(), 20u);
    std::vector<int16_t> out(frames * 160);
    ASSERT_EQ((*dec)->Decode(stream, out), out.size());
    // After the codec's start-up, each channel correlates with its own input
    // (the codec delays by a few samples; search a small lag window).
    for (int c = 0; c < 2; ++c) {
        double best = 0;
        for (int lag = 0; lag < 40; ++lag) {
            double num = 0, ea = 0, eb = 0;
            for (std::size_t i = 1600; i + lag < frames * 80; ++i) {
                const double a = tone[i * 2 + c], b = out[(i + lag) * 2 + c];
                num += a * b;
                ea += a * a;
                eb += b * b;
            }
            best = std::max(best, num / std::sqrt(ea * eb + 1));
        }
        EXPECT_GT(best, 0.8) << "channel " << c;
    }
}

}  // namespace
}  // namespace qv::audio
