#include "server/console/live_listening.h"

#include <algorithm>
#include <fstream>

#include "common/audio/g711.h"
#include "common/call_info_file.h"
#include "common/audio/wave_format.h"

namespace qvhttp {

namespace {

constexpr std::size_t kRecordingNameMinimum = 43;  // longer names are RawRecordingNames
constexpr std::uint64_t kHeaderAllowance = 43;     // a file must be longer than B + this
constexpr std::size_t kTagOffset = 20;
constexpr std::size_t kBitsOffset = 34;

std::uint16_t Le16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

}  // namespace

ListenKey SplitListenKey(std::string_view key) {
    ListenKey k;
    k.deviceId = std::string(key.substr(0, std::min<std::size_t>(15, key.size())));
    if (key.size() > 15) k.linePart = std::string(key.substr(15));
    while (!k.linePart.empty() && k.linePart.back() == ' ') k.linePart.pop_back();
    return k;
}

std::size_t ListenBlockSize(std::string_view deviceId) { return qv::RecordingBytesPerSecond(deviceId); }

bool MatchesListenKey(std::string_view name, const ListenKey& key) {
    if (name.size() <= kRecordingNameMinimum || name[0] != '3') return false;
    return name.substr(21, 15) == key.deviceId && name.substr(39, name.size() - 43) == key.linePart;
}

std::optional<std::uint8_t> ListenSilence(const qv::audio::WaveFormat& format) {
    switch (format.formatTag) {
        case qv::audio::kTagPcm: return format.bitsPerSample == 16 ? 0x00 : 0x80;
        case qv::audio::kTagAlaw:
        case qv::audio::kTagMulaw: return 0xD5;
        default: return std::nullopt;
    }
}

std::size_t ListenTailWanted(const ListenTailState& state, std::uint64_t fileSize, std::size_t blockSize) {
    const std::uint64_t seen = state.firstBlock ? 0 : state.sizeSeenLast;
    if (seen == 0 || seen > fileSize) return blockSize;
    return static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, fileSize - seen));
}

std::optional<std::string> ComposeListenBlock(ListenTailState& state, std::uint64_t fileSize, std::size_t blockSize,
                                              const qv::audio::WaveFormat& format, std::string_view tail) {
    if (state.firstBlock) state.sizeSeenLast = 0;
    std::optional<std::string> block;
    const auto silence = ListenSilence(format);
    if (fileSize != state.sizeSeenLast && fileSize > blockSize + kHeaderAllowance && silence) {
        const std::size_t n = std::min(ListenTailWanted(state, fileSize, blockSize), tail.size());
        block = std::string(blockSize, static_cast<char>(*silence));
        std::copy(tail.end() - static_cast<std::ptrdiff_t>(n), tail.end(), block->begin());
        if (format.formatTag == qv::audio::kTagMulaw)
            for (std::size_t i = 0; i < n; ++i)
                (*block)[i] = static_cast<char>(
                    qv::audio::LinearToAlaw(qv::audio::MulawToLinear(static_cast<std::uint8_t>((*block)[i]))));
    }
    state.sizeSeenLast = fileSize;
    state.firstBlock = false;
    return block;
}

std::optional<std::string> ReadListenTail(const std::filesystem::path& path, std::size_t blockSize,
                                          ListenTailState& state) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (end < 0) return std::nullopt;
    const auto fileSize = static_cast<std::uint64_t>(end);
    qv::audio::WaveFormat format;  // the tag and the bits are all a stream looks at
    std::string header(kBitsOffset + 2, '\0');
    in.seekg(0);
    if (in.read(header.data(), static_cast<std::streamsize>(header.size()))) {
        format.formatTag = Le16(header, kTagOffset);
        format.bitsPerSample = Le16(header, kBitsOffset);
    }
    in.clear();
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(ListenTailWanted(state, fileSize, blockSize), fileSize));
    std::string tail(wanted, '\0');
    in.seekg(static_cast<std::streamoff>(fileSize - wanted));
    if (!in.read(tail.data(), static_cast<std::streamsize>(wanted))) tail.clear();
    return ComposeListenBlock(state, fileSize, blockSize, format, tail);
}

}  // namespace qvhttp
