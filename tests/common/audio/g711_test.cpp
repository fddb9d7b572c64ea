#include "common/audio/g711.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qv::audio {
namespace {

// Values from the tables of ITU-T G.711.
TEST(G711, DecodesTheStandardsEndPoints) {
    EXPECT_EQ(AlawToLinear(0xD5), 8);
    EXPECT_EQ(AlawToLinear(0x55), -8);
    EXPECT_EQ(AlawToLinear(0xAA), 32256);
    EXPECT_EQ(AlawToLinear(0x2A), -32256);
    EXPECT_EQ(MulawToLinear(0xFF), 0);
    EXPECT_EQ(MulawToLinear(0x7F), 0);
    EXPECT_EQ(MulawToLinear(0x80), 32124);
    EXPECT_EQ(MulawToLinear(0x00), -32124);
}

TEST(G711, EncodesSilenceAndFullScale) {
    EXPECT_EQ(LinearToAlaw(0), 0xD5);
    EXPECT_EQ(LinearToAlaw(-1), 0x55);
    EXPECT_EQ(LinearToAlaw(32767), 0xAA);
    EXPECT_EQ(LinearToAlaw(-32768), 0x2A);
    EXPECT_EQ(LinearToMulaw(0), 0xFF);
    EXPECT_EQ(LinearToMulaw(32767), 0x80);
    EXPECT_EQ(LinearToMulaw(-32768), 0x00);
}

// Every code decodes to a value that encodes back to the same code (mu-law
// has two zeros, 0x7F and 0xFF, which both decode to 0 and encode to 0xFF).
TEST(G711, EveryCodeSurvivesDecodeAndEncode) {
    for (int c = 0; c < 256; ++c) {
        const auto code = static_cast<uint8_t>(c);
        EXPECT_EQ(LinearToAlaw(AlawToLinear(code)), code) << c;
        EXPECT_EQ(LinearToMulaw(MulawToLinear(code)), code == 0x7F ? 0xFF : code) << c;
    }
}

// The encoder picks the nearest decision level: every 16-bit value encodes to
// a code whose decoded value is within half a step of segment 7 (the widest).
TEST(G711, EncodingErrorStaysWithinTheSegmentStep) {
    for (int x = -32768; x <= 32767; ++x) {
        const auto s = static_cast<int16_t>(x);
        EXPECT_LE(std::abs(AlawToLinear(LinearToAlaw(s)) - x), 512) << x;
        EXPECT_LE(std::abs(MulawToLinear(LinearToMulaw(s)) - x), 1024) << x;
    }
}

// Cross-check with an outside implementation: sox decodes all 256 codes.
TEST(G711, DecodingMatchesSox) {
    ASSERT_EQ(access("/usr/bin/sox", X_OK), 0) << "sox is missing (scripts/install-deps installs it)";
    const auto dir = std::filesystem::temp_directory_path() / ("qvg711-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string codes(256, '\0');
    for (int c = 0; c < 256; ++c) codes[c] = static_cast<char>(c);
    std::ofstream(dir / "codes.raw", std::ios::binary) << codes;
    for (const char* enc : {"a-law", "u-law"}) {
        const std::string cmd = "sox -t raw -e " + std::string(enc) + " -b 8 -r 8000 -c 1 " + (dir / "codes.raw").string() +
                                " -t raw -e signed -b 16 -L " + (dir / "out.raw").string();
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream in(dir / "out.raw", std::ios::binary);
        std::vector<int16_t> pcm(256);
        in.read(reinterpret_cast<char*>(pcm.data()), 512);
        ASSERT_EQ(in.gcount(), 512);
        std::vector<int16_t> ours(256);
        std::vector<uint8_t> in8(codes.begin(), codes.end());
        if (enc[0] == 'a') DecodeAlaw(in8, ours);
        else DecodeMulaw(in8, ours);
        EXPECT_EQ(ours, pcm) << enc;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qv::audio
