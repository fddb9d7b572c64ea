#include "common/wav_header.h"

#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include "common/audio/wav_output.h"
#include "common/byte_order.h"

namespace qv {

namespace {

// The recording kinds' formats and whether their block carries cbSize (18
// bytes, extra size 0) or stops after the six values (16 bytes).
struct FixedFormat {
    audio::WaveFormat format;
    bool extraSizeField;
};

// Writes the header into `out`, which is 44 or 46 bytes long to match the format.
void WriteHeader(std::uint8_t* out, const FixedFormat& f, std::uint32_t dataSize) {
    std::string block = f.format.Serialize();
    if (!f.extraSizeField) block.resize(16);
    const std::string header = audio::BuildWavHeader(
        std::span(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()), dataSize);
    std::memcpy(out, header.data(), header.size());
}

FixedFormat Alaw() { return {audio::G711Format(audio::kTagAlaw, 2), true}; }
FixedFormat Pcm() { return {audio::PcmFormat(1, 8), false}; }
FixedFormat Mulaw() { return {audio::G711Format(audio::kTagMulaw, 2), true}; }
FixedFormat G729a() { return {audio::G729aNetworkFormat(), true}; }

}  // namespace

std::array<std::uint8_t, kAlawWavHeaderSize> AlawWavHeader(std::uint32_t dataSize) {
    std::array<std::uint8_t, kAlawWavHeaderSize> h{};
    WriteHeader(h.data(), Alaw(), dataSize);
    return h;
}

std::array<std::uint8_t, kPcmWavHeaderSize> PcmWavHeader(std::uint32_t dataSize) {
    std::array<std::uint8_t, kPcmWavHeaderSize> h{};
    WriteHeader(h.data(), Pcm(), dataSize);
    return h;
}

Result<std::array<std::uint8_t, kNetworkWavHeaderSize>> NetworkWavHeader(std::uint16_t formatTag,
                                                                         std::uint32_t dataSize) {
    FixedFormat f;
    switch (formatTag) {
        case audio::kTagAlaw: f = Alaw(); break;
        case audio::kTagMulaw: f = Mulaw(); break;
        case audio::kTagG729a: f = G729a(); break;
        default: return Fail("no network recording format has the tag " + std::to_string(formatTag));
    }
    std::array<std::uint8_t, kNetworkWavHeaderSize> h{};
    WriteHeader(h.data(), f, dataSize);
    return h;
}

Result<WavHeaderInfo> ParseWavHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kPcmWavHeaderSize) return Fail("WAV header truncated: " + std::to_string(bytes.size()) + " bytes");
    const std::uint8_t* p = bytes.data();
    if (std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) return Fail("not a RIFF WAVE file");
    if (std::memcmp(p + 12, "fmt ", 4) != 0) return Fail("WAV file without \"fmt \" at offset 12");
    WavHeaderInfo info;
    info.riffSize = LoadLe32(p + 4);
    info.formatSize = LoadLe32(p + 16);
    if (info.formatSize != 16 && info.formatSize != 18)
        return Fail("WAV format block of " + std::to_string(info.formatSize) + " bytes (16 or 18 expected)");
    info.headerSize = 20 + info.formatSize + 8;
    if (bytes.size() < info.headerSize) return Fail("WAV header truncated: " + std::to_string(bytes.size()) + " bytes");
    // The six values only: a cbSize of an 18-byte block is not looked at.
    auto format = audio::ParseWaveFormat(bytes.subspan(20, 16));
    if (!format) return tl::unexpected(format.error());
    info.format = std::move(*format);
    const std::size_t dataTag = 20 + info.formatSize;
    if (std::memcmp(p + dataTag, "data", 4) != 0) return Fail("WAV file without \"data\" right after the format");
    info.dataSize = LoadLe32(p + dataTag + 4);
    return info;
}

Result<std::string> HeaderForFileLength(std::span<const std::uint8_t> header, std::uint64_t fileLength) {
    auto info = ParseWavHeader(header);
    if (!info) return tl::unexpected(info.error());
    if (fileLength < info->headerSize)
        return Fail("file of " + std::to_string(fileLength) + " bytes is shorter than its WAV header");
    // The RIFF size must fit too: data + header - 8 <= 2^32 - 1.
    const std::uint64_t limit = std::numeric_limits<std::uint32_t>::max() - (info->headerSize - 8);
    std::uint64_t data = std::min<std::uint64_t>(fileLength - info->headerSize, limit);
    if (info->format.blockAlign > 1) data -= data % info->format.blockAlign;  // a crash can leave half a frame
    // The RIFF chunk covers the whole file, a cut half frame included, as
    // long as 32 bits hold it; the data chunk holds whole frames only.
    const std::uint64_t riff = fileLength - 8 <= std::numeric_limits<std::uint32_t>::max()
                                   ? fileLength - 8
                                   : data + info->headerSize - 8;
    std::string out(reinterpret_cast<const char*>(header.data()), info->headerSize);
    auto* p = reinterpret_cast<std::uint8_t*>(out.data());
    StoreLe32(p + 4, static_cast<std::uint32_t>(riff));
    StoreLe32(p + info->headerSize - 4, static_cast<std::uint32_t>(data));
    return out;
}

Result<std::string> HeaderInFormatOf(std::span<const std::uint8_t> model, std::size_t headerSize) {
    auto info = ParseWavHeader(model);
    if (!info) return tl::unexpected(info.error());
    if (headerSize != kPcmWavHeaderSize && headerSize != kAlawWavHeaderSize)
        return Fail("WAV header of " + std::to_string(headerSize) + " bytes (44 or 46 expected)");
    // RIFF, WAVE, "fmt " and the 16 bytes of the format proper, then cbSize
    // when the block is of 18 bytes, then "data" and its size.
    std::string out(reinterpret_cast<const char*>(model.data()), 36);
    const std::uint32_t formatSize = headerSize == kAlawWavHeaderSize ? 18 : 16;
    StoreLe32(reinterpret_cast<std::uint8_t*>(out.data()) + 16, formatSize);
    if (formatSize == 18) out.append(2, '\0');
    out.append("data", 4);
    out.append(reinterpret_cast<const char*>(model.data()) + info->headerSize - 4, 4);
    return out;
}

Status FinishFromFileLength(const std::filesystem::path& path) {
    std::error_code ec;
    const std::uint64_t length = std::filesystem::file_size(path, ec);
    if (ec) return Fail("cannot read the size of " + path.string() + ": " + ec.message());
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) return Fail("cannot open " + path.string());
    char header[kAlawWavHeaderSize] = {};
    file.read(header, sizeof header);
    const auto got = static_cast<std::size_t>(file.gcount());
    file.clear();
    auto fixed = HeaderForFileLength(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(header), got), length);
    if (!fixed) return Fail(path.string() + ": " + fixed.error().message);
    file.seekp(0);
    file.write(fixed->data(), static_cast<std::streamsize>(fixed->size()));
    file.flush();
    if (!file) return Fail("cannot write the header of " + path.string());
    return {};
}

}  // namespace qv
