#include "common/audio/g711.h"

#include <array>

namespace qv::audio {

namespace {

// A-law: the 12-bit magnitude of the 13-bit sign-magnitude input is coded as
// a 3-bit segment and a 4-bit step; even bits are inverted (xor 0x55).
constexpr uint8_t AlawEncodeOne(int16_t x) {
    int ix = x < 0 ? (~x) >> 4 : x >> 4;
    if (ix > 15) {
        int exp = 1;
        while (ix > 16 + 15) {
            ix >>= 1;
            ++exp;
        }
        ix -= 16;
        ix += exp << 4;
    }
    if (x >= 0) ix |= 0x80;
    return static_cast<uint8_t>(ix ^ 0x55);
}

constexpr int16_t AlawDecodeOne(uint8_t code) {
    const int ix = (code ^ 0x55) & 0x7F;
    const int exp = ix >> 4;
    int mant = ix & 0x0F;
    if (exp > 0) mant += 16;
    mant = (mant << 4) + 0x08;
    if (exp > 1) mant <<= (exp - 1);
    return static_cast<int16_t>(code > 127 ? mant : -mant);
}

// mu-law: biased (33) 13-bit magnitude, segment from the position of its
// leading one, all bits inverted.
constexpr uint8_t MulawEncodeOne(int16_t x) {
    int absno = x < 0 ? ((~x) >> 2) + 33 : (x >> 2) + 33;
    if (absno > 0x1FFF) absno = 0x1FFF;
    int i = absno >> 6;
    int segno = 1;
    while (i != 0) {
        ++segno;
        i >>= 1;
    }
    const int high = 0x08 - segno;
    const int low = 0x0F - ((absno >> segno) & 0x0F);
    int code = (high << 4) | low;
    if (x >= 0) code |= 0x80;
    return static_cast<uint8_t>(code);
}

constexpr int16_t MulawDecodeOne(uint8_t code) {
    const int sign = code < 0x80 ? -1 : 1;
    const int inv = ~code;
    const int exp = (inv >> 4) & 0x07;
    const int mant = inv & 0x0F;
    const int step = 4 << (exp + 1);
    return static_cast<int16_t>(sign * ((0x80 << exp) + step * mant + step / 2 - 4 * 33));
}

// The A-law code depends only on the top 13 bits of the sample, the mu-law
// code on the top 14; each table is indexed by those bits.
constexpr auto kAlawEncode = [] {
    std::array<uint8_t, 8192> t{};
    for (int i = 0; i < 8192; ++i) t[i] = AlawEncodeOne(static_cast<int16_t>(static_cast<uint16_t>(i << 3)));
    return t;
}();

constexpr auto kMulawEncode = [] {
    std::array<uint8_t, 16384> t{};
    for (int i = 0; i < 16384; ++i) t[i] = MulawEncodeOne(static_cast<int16_t>(static_cast<uint16_t>(i << 2)));
    return t;
}();

constexpr auto kAlawDecode = [] {
    std::array<int16_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = AlawDecodeOne(static_cast<uint8_t>(i));
    return t;
}();

constexpr auto kMulawDecode = [] {
    std::array<int16_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = MulawDecodeOne(static_cast<uint8_t>(i));
    return t;
}();

}  // namespace

int16_t AlawToLinear(uint8_t code) { return kAlawDecode[code]; }
int16_t MulawToLinear(uint8_t code) { return kMulawDecode[code]; }
uint8_t LinearToAlaw(int16_t s) { return kAlawEncode[static_cast<uint16_t>(s) >> 3]; }
uint8_t LinearToMulaw(int16_t s) { return kMulawEncode[static_cast<uint16_t>(s) >> 2]; }

void DecodeAlaw(std::span<const uint8_t> in, std::span<int16_t> out) {
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = kAlawDecode[in[i]];
}

void DecodeMulaw(std::span<const uint8_t> in, std::span<int16_t> out) {
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = kMulawDecode[in[i]];
}

void EncodeAlaw(std::span<const int16_t> in, std::span<uint8_t> out) {
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = kAlawEncode[static_cast<uint16_t>(in[i]) >> 3];
}

void EncodeMulaw(std::span<const int16_t> in, std::span<uint8_t> out) {
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = kMulawEncode[static_cast<uint16_t>(in[i]) >> 2];
}

}  // namespace qv::audio
