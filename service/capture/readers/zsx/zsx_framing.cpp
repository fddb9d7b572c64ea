#include "service/capture/readers/zsx/zsx_framing.h"

namespace qvservice::readers {

namespace {

constexpr int kPositionCap = static_cast<int>(kZsxFrameBytes) + 1;

inline void Store(ZsxFramingState& s, std::uint8_t byte) {
    if (s.position < static_cast<int>(kZsxFrameBytes)) s.frame[static_cast<std::size_t>(s.position)] = byte;
    if (s.position < kPositionCap) ++s.position;
}

}  // namespace

ZsxParseResult ParseZsxFrame(std::span<const std::uint8_t> data, ZsxFramingState& s) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::uint8_t byte = data[i];
        if (byte == 0xFF) {
            if (++s.ffRun < 2) continue;
            s.ffRun = 0;
            const int stretch = s.position;
            const bool started = s.seenMarker;
            s.position = 0;
            s.seenMarker = true;
            if (stretch == static_cast<int>(kZsxFrameBytes)) return {ZsxParse::Frame, i + 1, stretch};
            if (started) return {ZsxParse::Dropped, i + 1, stretch};
            continue;  // the first marker of the stream: what came before was no frame
        }
        if (s.ffRun == 1) Store(s, 0xFF);
        Store(s, byte);
        s.ffRun = 0;
    }
    return {ZsxParse::Incomplete, data.size(), 0};
}

}  // namespace qvservice::readers
