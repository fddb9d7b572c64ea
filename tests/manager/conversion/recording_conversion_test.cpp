#include "manager/conversion/recording_conversion.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "common/audio/codec_registry.h"
#include "tests/manager/conversion/audio_fixtures.h"

namespace qvmanager {
namespace {

namespace audio = qv::audio;
using qv::test::ReadFileBytes;
using qv::test::WriteFileBytes;
using qvtest::TempFolder;

const std::string kZsName = "021.03.2024 10 00 00 KOLVEN_S0000123 - 5.wav";
const std::string kZmName = "021.03.2024 10 00 00 KOLVEN_M0000042 - 2.wav";

struct Fixture {
    std::string name;
    std::string bytes;
    audio::WaveFormat source;
    std::size_t frames;
};

// A ZS recording of 2.5 s (46-byte A-law header) and a ZM one of
// 3 blocks and 8000 bytes (44-byte PCM header).
Fixture ZsFixture() { return {kZsName, qvtest::AlawRecording(qvtest::AlawStereoTone(20000)), audio::G711Format(audio::kTagAlaw, 2), 20000}; }
Fixture ZmFixture() { return {kZmName, qvtest::PcmRecording(qvtest::Pcm8Tone(3 * 32000 + 8000)), audio::PcmFormat(1, 8), 104000}; }

// Every non-MP3 target the registry offers: exactly one block per sample
// frame of the recording, the header describing it, the raw file unchanged.
TEST(ConvertRecording, SampleTargetsHaveExactSizes) {
    for (const Fixture& fx : {ZsFixture(), ZmFixture()}) {
        TempFolder dir;
        const auto raw = dir.path() / fx.name;
        WriteFileBytes(raw, fx.bytes);
        for (const auto& entry : audio::ConvertibleFormats(fx.source)) {
            if (entry.format.formatTag == audio::kTagMp3) continue;
            SCOPED_TRACE(fx.name + " -> " + entry.DisplayName());
            const auto out = dir.path() / "out.tmp";
            auto r = ConvertRecording(raw, entry.format, out);
            ASSERT_TRUE(r) << r.error().logText << ": " << r.error().detail;
            const uint32_t expected = static_cast<uint32_t>(fx.frames * entry.format.blockAlign);
            EXPECT_EQ(r->dataBytes, expected);
            const std::string bytes = ReadFileBytes(out);
            EXPECT_EQ(bytes.size(), 46 + expected) << "just the WAV: 46-byte header and the audio";
            EXPECT_EQ(r->fileBytes, bytes.size());
            auto wav = qvtest::ReadWav(bytes);
            ASSERT_TRUE(wav);
            EXPECT_EQ(wav->formatBlock, entry.format.Serialize());
            EXPECT_EQ(wav->dataOffset, 46u);
            EXPECT_EQ(wav->dataSize, expected);
            EXPECT_EQ(wav->riffSize, bytes.size() - 8);
            EXPECT_EQ(ReadFileBytes(raw), fx.bytes);
        }
    }
}

// The audio itself: A-law to 16-bit stereo PCM is the G.711 decoding of
// every byte after the 46-byte header (none of the header is taken as audio).
TEST(ConvertRecording, DecodesFromTheDataChunkOn) {
    TempFolder dir;
    const Fixture fx = ZsFixture();
    WriteFileBytes(dir.path() / fx.name, fx.bytes);
    auto r = ConvertRecording(dir.path() / fx.name, audio::PcmFormat(2, 16), dir.path() / "out");
    ASSERT_TRUE(r);
    const std::string out = ReadFileBytes(dir.path() / "out");
    for (std::size_t i = 0; i < 2 * fx.frames; i += 997) {
        const auto expected = audio::AlawToLinear(static_cast<uint8_t>(fx.bytes[46 + i]));
        EXPECT_EQ(static_cast<int16_t>(qv::LoadLe16(out, 46 + 2 * i)), expected) << i;
    }
}

// MP3 targets: a valid frame stream that mpg123 decodes to the recording's
// duration and the target's channel count.
TEST(ConvertRecording, Mp3TargetsDecodeWithMpg123) {
    struct Case { Fixture fx; uint16_t channels; uint32_t bytesPerSecond; };
    const Case cases[] = {{ZsFixture(), 1, 2000}, {ZsFixture(), 2, 2000}, {ZsFixture(), 2, 4000}, {ZmFixture(), 1, 1000}};
    for (const Case& c : cases) {
        TempFolder dir;
        WriteFileBytes(dir.path() / c.fx.name, c.fx.bytes);
        auto target = audio::FindConvertibleFormat(c.fx.source, {audio::kTagMp3, c.channels, 8000, c.bytesPerSecond, 1, 0, {}});
        ASSERT_TRUE(target);
        SCOPED_TRACE(c.fx.name + " " + std::to_string(c.channels) + " ch " + std::to_string(c.bytesPerSecond));
        auto r = ConvertRecording(dir.path() / c.fx.name, *target, dir.path() / "out.tmp");
        ASSERT_TRUE(r) << r.error().logText << ": " << r.error().detail;
        const std::string bytes = ReadFileBytes(dir.path() / "out.tmp");
        auto wav = qvtest::ReadWav(bytes);
        ASSERT_TRUE(wav);
        EXPECT_EQ(wav->formatBlock.size(), 30u);
        EXPECT_EQ(wav->dataSize, bytes.size() - wav->dataOffset) << "nothing after the encoder's output";
        WriteFileBytes(dir.path() / "data.mp3", bytes.substr(wav->dataOffset));
        auto decoded = qvtest::DecodeWithMpg123(dir.path() / "data.mp3", dir.path() / "decoded.wav");
        ASSERT_TRUE(decoded) << "mpg123 could not decode";
        EXPECT_EQ(decoded->Channels(), c.channels);
        const double seconds = decoded->dataSize / (2.0 * c.channels * 8000);
        const double expected = c.fx.frames / 8000.0;
        // The decoder's output holds LAME's start delay and the last frame's padding.
        EXPECT_GE(seconds, expected);
        EXPECT_LE(seconds, expected + 0.3);
    }
}

TEST(ConvertRecording, ShortAndEmptyRecordingsConvertWhole) {
    for (std::size_t frames : {0u, 1u, 50u, 16001u}) {
        TempFolder dir;
        WriteFileBytes(dir.path() / kZsName, qvtest::AlawRecording(qvtest::AlawStereoTone(frames)));
        auto r = ConvertRecording(dir.path() / kZsName, audio::PcmFormat(1, 8), dir.path() / "out");
        ASSERT_TRUE(r) << frames;
        EXPECT_EQ(r->dataBytes, frames) << "no remainder is dropped";
    }
}

// The audio span is what the header says, cut to what the file holds.
TEST(ConvertRecording, AudioSpanFollowsHeaderAndFile) {
    TempFolder dir;
    const std::string audioBytes = qvtest::AlawStereoTone(1000);
    // Header claims 8 s (the creation header), file holds 1000 frames.
    WriteFileBytes(dir.path() / kZsName, qvtest::Bytes(qv::AlawWavHeader(8 * 16000)) + audioBytes);
    auto r = ConvertRecording(dir.path() / kZsName, audio::PcmFormat(2, 8), dir.path() / "out");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dataBytes, 2000u);
    // Header says 500 frames and a trailer follows: the trailer is not audio.
    WriteFileBytes(dir.path() / kZsName, qvtest::Bytes(qv::AlawWavHeader(1000)) + audioBytes + std::string(200, 'I'));
    r = ConvertRecording(dir.path() / kZsName, audio::PcmFormat(2, 8), dir.path() / "out");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dataBytes, 1000u);
}

// Failures: the raw recording stays byte for byte, no output is left, and
// the error carries the log message.
TEST(ConvertRecording, FailuresKeepTheRawRecording) {
    struct Case {
        const char* what;
        std::string raw;          // raw file content; empty: no raw file
        audio::WaveFormat target;
        bool outputIsFolder;
        bool outputFolderMissing;
        const char* logText;
    };
    const std::string zs = ZsFixture().bytes;
    std::string undecodable = qvtest::AlawRecording("abcd");
    undecodable[20] = 0x44;  // a format tag no codec knows
    const Case cases[] = {
        {"raw file missing", "", audio::PcmFormat(1, 16), false, false, " Ошибка 6"},
        {"truncated header", zs.substr(0, 30), audio::PcmFormat(1, 16), false, false, " Ошибка 7"},
        {"not a WAV", std::string(100, 'x'), audio::PcmFormat(1, 16), false, false, " Ошибка 7"},
        {"output folder missing", zs, audio::PcmFormat(1, 16), false, true, " Ошибка 8"},
        {"output is a folder", zs, audio::PcmFormat(1, 16), true, false, " Ошибка 8"},
        {"target not possible", zs, audio::WaveFormat{0x31, 1, 8000, 1625, 65, 0, {}}, false, false,
         " Ошибка конвертера zs-3 код 512"},
        {"ZM target not possible", ZmFixture().bytes, audio::PcmFormat(1, 16, 44100), false, false,
         " Ошибка конвертера zm-1 код 512"},
        {"source not decodable", undecodable, audio::PcmFormat(1, 16), false, false, " Ошибка конвертера zs-1 код 512"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const auto raw = dir.path() / kZsName;
        const std::string& content = c.raw;
        if (!content.empty()) WriteFileBytes(raw, content);
        auto out = c.outputFolderMissing ? dir.path() / "missing" / "out.tmp" : dir.path() / "out.tmp";
        if (c.outputIsFolder) std::filesystem::create_directory(out);
        auto r = ConvertRecording(raw, c.target, out);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().logText, c.logText);
        EXPECT_FALSE(r.error().detail.empty());
        if (!content.empty()) {
            EXPECT_EQ(ReadFileBytes(raw), content);
        }
        EXPECT_EQ(std::filesystem::is_directory(out), c.outputIsFolder) << "a folder in the way is left alone";
        if (!c.outputIsFolder) {
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

// A write that fails half way (the file size limit stands in for a full
// disk): the partial output is removed and the raw recording kept.
TEST(ConvertRecording, WriteFailureMidwayRemovesTheOutput) {
    TempFolder dir;
    const Fixture fx = ZsFixture();
    const auto raw = dir.path() / fx.name;
    WriteFileBytes(raw, fx.bytes);
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 50000;  // the 80000-byte output stops in its second block
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = ConvertRecording(raw, audio::PcmFormat(2, 16), dir.path() / "out.tmp");
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().logText, " Ошибка 9");
    EXPECT_NE(r.error().detail.find("File too large"), std::string::npos) << r.error().detail;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.tmp"));
    EXPECT_EQ(ReadFileBytes(raw), fx.bytes);
}

}  // namespace
}  // namespace qvmanager
