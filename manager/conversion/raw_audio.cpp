#include "manager/conversion/raw_audio.h"

#include <array>
#include <system_error>

namespace qvmanager {

namespace platform = qv::platform;

qv::Status ReadAt(const platform::File& file, uint64_t offset, std::span<uint8_t> buffer) {
    auto n = file.ReadAt(offset, buffer);
    if (!n) return tl::unexpected(n.error());
    if (*n < buffer.size()) return qv::Fail("read: file ended " + std::to_string(buffer.size() - *n) + " bytes early");
    return {};
}

qv::Status WriteAll(platform::File& file, std::span<const uint8_t> bytes) { return file.Write(bytes); }

qv::Status WriteAllAt(const platform::File& file, uint64_t offset, std::span<const uint8_t> bytes) {
    return file.WriteAt(offset, bytes);
}

void RemoveQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

qv::Result<platform::File> CreateOutputFile(const fs::path& path) {
    return platform::File::Open(path, platform::File::Mode::Replace, platform::kPrivateFileMode, /*noFollow=*/true);
}

tl::expected<RawAudio, RawAudioError> OpenRawAudio(const fs::path& path) {
    auto fail = [&](RawAudioFailure kind, std::string why) {
        return tl::unexpected(RawAudioError{kind, path.filename().string() + ": " + std::move(why)});
    };
    RawAudio raw;
    auto opened = platform::File::Open(path, platform::File::Mode::Read);
    if (!opened) return fail(RawAudioFailure::Open, opened.error().message);
    raw.file = std::move(*opened);
    auto info0 = raw.file.Info();
    if (!info0) return fail(RawAudioFailure::Open, info0.error().message);
    if (!info0->regular) return fail(RawAudioFailure::Open, "not a regular file");
    const uint64_t size = info0->size;

    std::array<uint8_t, qv::kAlawWavHeaderSize> head{};
    const std::size_t have = std::min<uint64_t>(head.size(), size);
    if (auto r = ReadAt(raw.file, 0, {head.data(), have}); !r) return fail(RawAudioFailure::Open, r.error().message);
    auto info = qv::ParseWavHeader({head.data(), have});
    if (!info) return fail(RawAudioFailure::Header, info.error().message);
    raw.format = info->format;
    raw.dataOffset = info->headerSize;
    const uint64_t held = size - info->headerSize;
    uint64_t bytes = std::min<uint64_t>(info->dataSize, held);
    if (raw.format.blockAlign > 1) bytes -= bytes % raw.format.blockAlign;
    raw.dataBytes = static_cast<uint32_t>(bytes);
    return raw;
}

}  // namespace qvmanager
