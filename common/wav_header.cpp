#include "common/wav_header.h"

#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include "common/byte_order.h"

namespace qv {

namespace {

// The fields of one fixed-layout header, in file order.
struct WavFormat {
    std::uint16_t tag;
    std::uint16_t channels;
    std::uint32_t bytesPerSecond;
    std::uint16_t blockAlign;
    std::uint16_t bitsPerSample;
    bool extraSizeField;  // 18-byte format block with a zero extra size
};

// Writes the header into `out`, which is 44 or 46 bytes long to match the format.
void WriteHeader(std::uint8_t* out, const WavFormat& f, std::uint32_t dataSize) {
    const std::uint32_t formatSize = f.extraSizeField ? 18 : 16;
    const std::size_t dataTag = 20 + formatSize;
    std::memcpy(out + 0, "RIFF", 4);
    StoreLe32(out + 4, dataSize + static_cast<std::uint32_t>(dataTag));  // file length - 8
    std::memcpy(out + 8, "WAVE", 4);
    std::memcpy(out + 12, "fmt ", 4);
    StoreLe32(out + 16, formatSize);
    StoreLe16(out + 20, f.tag);
    StoreLe16(out + 22, f.channels);
    StoreLe32(out + 24, 8000);
    StoreLe32(out + 28, f.bytesPerSecond);
    StoreLe16(out + 32, f.blockAlign);
    StoreLe16(out + 34, f.bitsPerSample);
    if (f.extraSizeField) StoreLe16(out + 36, 0);
    std::memcpy(out + dataTag, "data", 4);
    StoreLe32(out + dataTag + 4, dataSize);
}

constexpr WavFormat kAlaw{kWavTagAlaw, 2, 16000, 2, 8, true};
constexpr WavFormat kPcm{kWavTagPcm, 1, 8000, 1, 8, false};
constexpr WavFormat kMulaw{kWavTagMulaw, 2, 16000, 2, 8, true};
constexpr WavFormat kG729a{kWavTagG729a, 2, 2000, 0, 1, true};

}  // namespace

std::array<std::uint8_t, kAlawWavHeaderSize> AlawWavHeader(std::uint32_t dataSize) {
    std::array<std::uint8_t, kAlawWavHeaderSize> h{};
    WriteHeader(h.data(), kAlaw, dataSize);
    return h;
}

std::array<std::uint8_t, kPcmWavHeaderSize> PcmWavHeader(std::uint32_t dataSize) {
    std::array<std::uint8_t, kPcmWavHeaderSize> h{};
    WriteHeader(h.data(), kPcm, dataSize);
    return h;
}

Result<std::array<std::uint8_t, kNetworkWavHeaderSize>> NetworkWavHeader(std::uint16_t formatTag,
                                                                         std::uint32_t dataSize) {
    const WavFormat* f = nullptr;
    switch (formatTag) {
        case kWavTagAlaw: f = &kAlaw; break;
        case kWavTagMulaw: f = &kMulaw; break;
        case kWavTagG729a: f = &kG729a; break;
        default: return Fail("no network recording format has the tag " + std::to_string(formatTag));
    }
    std::array<std::uint8_t, kNetworkWavHeaderSize> h{};
    WriteHeader(h.data(), *f, dataSize);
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
    info.formatTag = LoadLe16(p + 20);
    info.channels = LoadLe16(p + 22);
    info.samplesPerSecond = LoadLe32(p + 24);
    info.bytesPerSecond = LoadLe32(p + 28);
    info.blockAlign = LoadLe16(p + 32);
    info.bitsPerSample = LoadLe16(p + 34);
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
    if (info->blockAlign > 1) data -= data % info->blockAlign;  // a crash can leave half a frame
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
