#include "common/wav_header.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/install_root.h"

using namespace qv;
using namespace std::string_literals;

namespace {

template <std::size_t N>
std::string Bytes(const std::array<std::uint8_t, N>& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), N);
}

std::span<const std::uint8_t> Span(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A-law header at call start: data size 8 x 16000 = 128000, RIFF size 128038.
const std::string kAlawCreation =
    "RIFF\x26\xF4\x01\x00" "WAVE" "fmt \x12\x00\x00\x00"
    "\x06\x00\x02\x00\x40\x1F\x00\x00\x80\x3E\x00\x00\x02\x00\x08\x00\x00\x00"
    "data\x00\xF4\x01\x00"s;

// PCM header with one second of ZM audio: data 8000, RIFF 8036.
const std::string kPcmOneSecond =
    "RIFF\x64\x1F\x00\x00" "WAVE" "fmt \x10\x00\x00\x00"
    "\x01\x00\x01\x00\x40\x1F\x00\x00\x40\x1F\x00\x00\x01\x00\x08\x00"
    "data\x40\x1F\x00\x00"s;

// G.729A network header after one second: data 2000, RIFF 2038, tag 131,
// 2000 B/s, block align 0, 1 bit per sample.
const std::string kG729OneSecond =
    "RIFF\xF6\x07\x00\x00" "WAVE" "fmt \x12\x00\x00\x00"
    "\x83\x00\x02\x00\x40\x1F\x00\x00\xD0\x07\x00\x00\x00\x00\x01\x00\x00\x00"
    "data\xD0\x07\x00\x00"s;

}  // namespace

TEST(WavHeader, AlawHeaderAtCreationHasEightSecondsOfData) {
    ASSERT_EQ(kAlawCreation.size(), 46u);
    EXPECT_EQ(Bytes(AlawWavHeader(kAlawCreationDataSize)), kAlawCreation);
}

TEST(WavHeader, AlawHeaderAfterThreeSeconds) {
    // 48000 = 0xBB80, RIFF 48038 = 0xBBA6.
    std::string expected = kAlawCreation;
    expected.replace(4, 4, "\xA6\xBB\x00\x00"s);
    expected.replace(42, 4, "\x80\xBB\x00\x00"s);
    EXPECT_EQ(Bytes(AlawWavHeader(48000)), expected);
}

TEST(WavHeader, PcmHeader) {
    ASSERT_EQ(kPcmOneSecond.size(), 44u);
    EXPECT_EQ(Bytes(PcmWavHeader(8000)), kPcmOneSecond);
}

TEST(WavHeader, NetworkHeaders) {
    auto g729 = NetworkWavHeader(audio::kTagG729a, 2000);
    ASSERT_TRUE(g729);
    EXPECT_EQ(Bytes(*g729), kG729OneSecond);

    // A-law network calls share the A-law layout; mu-law differs in the tag alone.
    auto alaw = NetworkWavHeader(audio::kTagAlaw, kAlawCreationDataSize);
    ASSERT_TRUE(alaw);
    EXPECT_EQ(Bytes(*alaw), kAlawCreation);
    auto mulaw = NetworkWavHeader(audio::kTagMulaw, kAlawCreationDataSize);
    ASSERT_TRUE(mulaw);
    std::string expected = kAlawCreation;
    expected[20] = '\x07';
    EXPECT_EQ(Bytes(*mulaw), expected);

    EXPECT_FALSE(NetworkWavHeader(audio::kTagPcm, 0));
}

TEST(WavHeader, ParsesBothLayouts) {
    auto a = ParseWavHeader(Span(kAlawCreation));
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(a->headerSize, 46u);
    EXPECT_EQ(a->format.formatTag, 6);
    EXPECT_EQ(a->format.channels, 2);
    EXPECT_EQ(a->format.avgBytesPerSec, 16000u);
    EXPECT_EQ(a->dataSize, 128000u);
    EXPECT_EQ(a->riffSize, 128038u);

    auto p = ParseWavHeader(Span(kPcmOneSecond));
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->headerSize, 44u);
    EXPECT_EQ(p->format.formatTag, 1);
    EXPECT_EQ(p->format.blockAlign, 1);
    EXPECT_EQ(p->dataSize, 8000u);
}

TEST(WavHeader, RejectsBadHeaders) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string badRiff = kAlawCreation;
    badRiff[0] = 'X';
    std::string badFmtSize = kAlawCreation;
    badFmtSize[16] = '\x14';  // 20
    std::string badData = kAlawCreation;
    badData[38] = 'x';
    const Case cases[] = {
        {"empty", ""},
        {"truncated to 43 bytes", kPcmOneSecond.substr(0, 43)},
        {"an 18-byte format cut before its data size", kAlawCreation.substr(0, 45)},
        {"no RIFF", badRiff},
        {"format block of 20 bytes", badFmtSize},
        {"no data tag after the format", badData},
    };
    for (const Case& c : cases) EXPECT_FALSE(ParseWavHeader(Span(c.bytes))) << c.what;
}

TEST(WavHeader, SizesFromFileLength) {
    // Creation header, then 3 s of audio and half a frame left by a crash:
    // whole frames in the data chunk, the RIFF chunk the whole file.
    auto fixed = HeaderForFileLength(Span(kAlawCreation), 46 + 48000 + 1);
    ASSERT_TRUE(fixed) << fixed.error().message;
    std::string expected = kAlawCreation;
    expected.replace(4, 4, "\xA7\xBB\x00\x00"s);  // 48039 = file length - 8
    expected.replace(42, 4, "\x80\xBB\x00\x00"s);
    EXPECT_EQ(*fixed, expected);

    auto empty = HeaderForFileLength(Span(kPcmOneSecond), 44);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->substr(4, 4), "\x24\x00\x00\x00"s);  // RIFF 36
    EXPECT_EQ(empty->substr(40, 4), "\x00\x00\x00\x00"s);

    // Over 4 GiB the sizes stop at what 32 bits hold, whole frames only.
    auto huge = HeaderForFileLength(Span(kAlawCreation), 46ull + (1ull << 33));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->substr(42, 4), "\xD8\xFF\xFF\xFF"s);  // 0xFFFFFFD8 = 2^32 - 1 - 38, even
    EXPECT_EQ(huge->substr(4, 4), "\xFE\xFF\xFF\xFF"s);

    EXPECT_FALSE(HeaderForFileLength(Span(kAlawCreation), 45));
}

TEST(WavHeader, FinishesARecordingLeftByACrash) {
    const auto dir = std::filesystem::temp_directory_path() / ("qv-wav-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "3 crashed.wav";
    const std::string audio(32000, '\x55');
    qv::test::WriteFileBytes(file, kAlawCreation + audio);

    ASSERT_TRUE(FinishFromFileLength(file));
    const std::string after = qv::test::ReadFileBytes(file);
    ASSERT_EQ(after.size(), 46u + 32000u);
    EXPECT_EQ(after.substr(4, 4), "\x26\x7D\x00\x00"s);   // 32038
    EXPECT_EQ(after.substr(42, 4), "\x00\x7D\x00\x00"s);  // 32000
    EXPECT_EQ(after.substr(46), audio);

    // A file cut inside its header is reported and left as it is.
    const auto cut = dir / "3 cut.wav";
    qv::test::WriteFileBytes(cut, kAlawCreation.substr(0, 30));
    EXPECT_FALSE(FinishFromFileLength(cut));
    EXPECT_EQ(qv::test::ReadFileBytes(cut), kAlawCreation.substr(0, 30));

    EXPECT_FALSE(FinishFromFileLength(dir / "missing.wav"));
    std::filesystem::remove_all(dir);
}
