// ConvertWavToMp3 on real stored recordings; mpg123 is the judge of the MP3s.
#include <gtest/gtest.h>

extern "C" {
#include <bcg729/encoder.h>
}

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/audio/codec_registry.h"
#include "common/audio/g711.h"
#include "common/audio/wav_output.h"
#include "common/record_trailer.h"
#include "common/wav_header.h"
#include "server/web/records/mp3_transcoding.h"
#include "tests/support/command_output.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvhttp {
namespace {

namespace fs = std::filesystem;
namespace audio = qv::audio;

constexpr double kSeconds = 10.5;
constexpr std::size_t kFrames = 84000;  // 10.5 s at 8000 Hz

// A 1000 Hz tone on the left (or only) channel, silence on the right.
std::int16_t Tone(std::size_t i) { return static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * i / 8000)); }

std::string Bytes(const auto& array) { return std::string(array.begin(), array.end()); }

std::string Trailer() { return qv::StoredTrailerBytes("555", "201", "777"); }

std::string G711Stereo(bool alaw) {
    std::string data(kFrames * 2, '\0');
    for (std::size_t i = 0; i < kFrames; ++i) {
        data[2 * i] = static_cast<char>(alaw ? audio::LinearToAlaw(Tone(i)) : audio::LinearToMulaw(Tone(i)));
        data[2 * i + 1] = static_cast<char>(alaw ? audio::LinearToAlaw(0) : audio::LinearToMulaw(0));
    }
    return data;
}

std::string Pcm8Mono() {
    std::string data(kFrames, '\0');
    for (std::size_t i = 0; i < kFrames; ++i) data[i] = static_cast<char>((Tone(i) >> 8) + 128);
    return data;
}

// Two channels of G.729A, the channels' frames interleaved byte by byte.
std::string G729Stereo() {
    bcg729EncoderChannelContextStruct* left = initBcg729EncoderChannel(0);
    bcg729EncoderChannelContextStruct* right = initBcg729EncoderChannel(0);
    std::string data;
    std::int16_t pcmL[80], pcmR[80] = {};
    std::uint8_t l[10], r[10], n = 0;
    for (std::size_t f = 0; f < kFrames / 80; ++f) {
        for (std::size_t i = 0; i < 80; ++i) pcmL[i] = Tone(f * 80 + i);
        bcg729Encoder(left, pcmL, l, &n);
        bcg729Encoder(right, pcmR, r, &n);
        for (int i = 0; i < 10; ++i) {
            data += static_cast<char>(l[i]);
            data += static_cast<char>(r[i]);
        }
    }
    closeBcg729EncoderChannel(left);
    closeBcg729EncoderChannel(right);
    return data;
}

struct Decoded {
    int channels = 0;
    int rate = 0;
    double seconds = 0;
    double leftRms = 0, rightRms = 0;
};

// mpg123's decoding of `mp3` as a WAV file.
Decoded Mpg123(const fs::path& mp3) {
    const fs::path wav = mp3.string() + ".decoded.wav";
    EXPECT_EQ(std::system(("mpg123 -q -w '" + wav.string() + "' '" + mp3.string() + "'").c_str()), 0) << mp3;
    const std::string w = qv::test::ReadFileBytes(wav);
    Decoded d;
    if (w.size() < 44) {
        ADD_FAILURE() << "mpg123 wrote no WAV for " << mp3;
        return d;
    }
    auto le16 = [&](std::size_t at) { return static_cast<unsigned char>(w[at]) | static_cast<unsigned char>(w[at + 1]) << 8; };
    d.channels = le16(22);
    d.rate = le16(24) | le16(26) << 16;
    const std::size_t samples = (w.size() - 44) / 2;
    d.seconds = static_cast<double>(samples) / d.channels / d.rate;
    double sum[2] = {0, 0};
    for (std::size_t i = 0; i < samples; ++i) {
        const auto s = static_cast<std::int16_t>(le16(44 + 2 * i));
        sum[d.channels == 2 ? i % 2 : 0] += static_cast<double>(s) * s;
    }
    const double perChannel = static_cast<double>(samples) / d.channels;
    d.leftRms = std::sqrt(sum[0] / perChannel);
    d.rightRms = std::sqrt(sum[1] / perChannel);
    return d;
}

class Mp3Test : public ::testing::Test {
protected:
    Mp3Test() { fs::create_directories(res()); }
    fs::path res() const { return folder_ / "res"; }
    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path p = folder_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    fs::path Convert(const fs::path& source) {
        return ConvertWavToMp3(source, res(), [this](std::string_view line) { log_ += std::string(line) + "\n"; });
    }
    std::vector<fs::path> ResFiles() const {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(res())) files.push_back(e.path());
        return files;
    }

    qv::test::TempFolder folder_{"qvmp3"};
    std::string log_;
};

TEST(Id3HeaderTest, IsTheFixedTagByteForByte) {
    std::array<std::uint8_t, 138> expected{};
    auto put = [&](std::size_t at, const char* text) { std::memcpy(expected.data() + at, text, std::strlen(text)); };
    put(0, "ID3");
    expected[3] = 3;
    expected[8] = 1;
    const struct {
        std::size_t at;
        const char* id;
        std::uint8_t size;
    } frames[] = {{10, "TCON", 12}, {32, "TRCK", 2}, {44, "TALB", 17}, {71, "TYER", 5}, {86, "TIT2", 15}, {111, "TPE1", 17}};
    for (const auto& f : frames) {
        put(f.at, f.id);
        expected[f.at + 7] = f.size;
        // each frame's header (10 bytes) and body end where the next begins
    }
    expected[43] = '1';
    EXPECT_EQ(Id3Header(), expected);
    for (std::size_t i = 0; i + 1 < std::size(frames); ++i)
        EXPECT_EQ(frames[i].at + 10 + frames[i].size, frames[i + 1].at) << frames[i].id;
    EXPECT_EQ(111u + 10 + 17, 138u);
}

TEST_F(Mp3Test, EveryRecorderFormatBecomesTheWholeRecordingInMp3) {
    struct Case {
        const char* name;
        std::string file;
        int channels;
    };
    const std::string alaw = G711Stereo(true), mulaw = G711Stereo(false), pcm = Pcm8Mono(), g729 = G729Stereo();
    const Case cases[] = {
        {"alaw", Bytes(qv::AlawWavHeader(static_cast<std::uint32_t>(alaw.size()))) + alaw + Trailer(), 2},
        {"pcm", Bytes(qv::PcmWavHeader(static_cast<std::uint32_t>(pcm.size()))) + pcm + Trailer(), 1},
        {"mulaw", Bytes(*qv::NetworkWavHeader(qv::audio::kTagMulaw, static_cast<std::uint32_t>(mulaw.size()))) + mulaw + Trailer(), 2},
        {"g729a", Bytes(*qv::NetworkWavHeader(qv::audio::kTagG729a, static_cast<std::uint32_t>(g729.size()))) + g729 + Trailer(), 2},
        // A header that claims far more than the file holds: the audio it
        // holds, without the trailer.
        {"lying", Bytes(qv::AlawWavHeader(0x7FFFFFF0u)) + alaw + Trailer(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path mp3 = Convert(Write(std::string("L1") + c.name + "120000.wav", c.file));
        ASSERT_FALSE(mp3.empty()) << log_;
        EXPECT_EQ(mp3.parent_path(), res());
        EXPECT_EQ(mp3.extension(), ".mp3");
        const std::string bytes = qv::test::ReadFileBytes(mp3);
        ASSERT_GT(bytes.size(), 138u + 10000);
        EXPECT_EQ(bytes.substr(0, 138), Bytes(Id3Header()));
        // CBR 16 kbit/s: 2000 bytes a second, give or take LAME's delay.
        EXPECT_NEAR(static_cast<double>(bytes.size() - 138), kSeconds * 2000, 800);
        const Decoded d = Mpg123(mp3);
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_EQ(d.rate, 8000);
        EXPECT_GE(d.seconds, kSeconds);
        EXPECT_LE(d.seconds, kSeconds + 0.3);
        EXPECT_GT(d.leftRms, 1500);
        if (c.channels == 2) {
            EXPECT_LT(d.rightRms * 10, d.leftRms);
        }
    }
    EXPECT_TRUE(log_.empty()) << log_;
}

TEST_F(Mp3Test, AnMp3RecordingIsCopiedBehindTheTag) {
    std::string frames(5000, '\0');
    std::mt19937 rng(3);
    for (char& b : frames) b = static_cast<char>(rng());
    auto format = audio::FindConvertibleFormat(audio::G711Format(audio::kTagAlaw, 2), {audio::kTagMp3, 2, 8000, 2000, 1, 0, {}});
    ASSERT_TRUE(format);
    const fs::path mp3 =
        Convert(Write("M1120000.wav", audio::BuildWavHeader(*format, static_cast<std::uint32_t>(frames.size())) + frames + Trailer()));
    ASSERT_FALSE(mp3.empty());
    EXPECT_EQ(qv::test::ReadFileBytes(mp3), Bytes(Id3Header()) + frames);
}

TEST_F(Mp3Test, UndecodableRecordingsGiveTheTagAloneAndALogLine) {
    const std::string alaw = G711Stereo(true);
    auto adpcm = qv::AlawWavHeader(static_cast<std::uint32_t>(alaw.size()));
    adpcm[20] = 2;  // MS ADPCM
    auto noData = qv::AlawWavHeader(100);
    std::memcpy(noData.data() + 38, "LIST", 4);
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"adpcm", Bytes(adpcm) + alaw + Trailer()},
        {"cut", Bytes(qv::AlawWavHeader(100)).substr(0, 30)},
        {"empty", ""},
        {"riff", "RIFX" + Bytes(qv::AlawWavHeader(100)).substr(4) + std::string(100, '\xD5')},
        {"nodata", Bytes(noData) + std::string(100, '\xD5')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        const fs::path mp3 = Convert(Write(std::string(c.name) + "000000.wav", c.file));
        ASSERT_FALSE(mp3.empty());
        EXPECT_EQ(qv::test::ReadFileBytes(mp3), Bytes(Id3Header()));
        EXPECT_NE(log_.find(c.name), std::string::npos) << log_;
    }
    // A recording too short for one frame still gets every frame LAME gives.
    const fs::path tiny = Convert(Write("T1000000.wav", Bytes(qv::AlawWavHeader(40)) + std::string(40, '\xD5') + Trailer()));
    ASSERT_FALSE(tiny.empty());
    EXPECT_GT(qv::test::ReadFileBytes(tiny).size(), 138u);
}

TEST_F(Mp3Test, AMissingRecordingGivesNoPathAndNoFile) {
    EXPECT_TRUE(Convert(folder_ / "none000000.wav").empty());
    EXPECT_TRUE(ResFiles().empty());
    const std::string alaw = G711Stereo(true);
    const fs::path source = Write("L1000000.wav", Bytes(qv::AlawWavHeader(static_cast<std::uint32_t>(alaw.size()))) + alaw + Trailer());
    EXPECT_TRUE(ConvertWavToMp3(source, folder_ / "no-res").empty());
    EXPECT_TRUE(ConvertWavToMp3(folder_.path(), res()).empty());  // a folder is no recording
    EXPECT_TRUE(ResFiles().empty());
}

TEST_F(Mp3Test, EachConversionWritesAFileOfItsOwn) {
    const std::string alaw = G711Stereo(true);
    const fs::path source = Write("L1000000.wav", Bytes(qv::AlawWavHeader(static_cast<std::uint32_t>(alaw.size()))) + alaw + Trailer());
    const fs::path first = Convert(source), second = Convert(source);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(qv::test::ReadFileBytes(first), qv::test::ReadFileBytes(second));
    EXPECT_EQ(ResFiles().size(), 2u);
    EXPECT_EQ(first.filename().string().rfind("L1000000.", 0), 0u) << first;

    // Listeners at the same time each get a whole file of their own.
    std::vector<fs::path> together(4);
    {
        std::vector<std::jthread> listeners;
        for (fs::path& path : together) listeners.emplace_back([&, out = &path] { *out = ConvertWavToMp3(source, res()); });
    }
    for (const fs::path& path : together) {
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(qv::test::ReadFileBytes(path), qv::test::ReadFileBytes(first)) << path;
    }
    EXPECT_EQ(ResFiles().size(), 6u);
}

}  // namespace
}  // namespace qvhttp
