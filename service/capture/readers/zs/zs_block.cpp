#include "service/capture/readers/zs/zs_block.h"

namespace qvservice::readers {

namespace {

// One 0xFF at `position`: compares it with the position remembered for it
// and remembers the new one.
void SeeFf(int position, bool first, ZsSyncState& sync, ZsBlockInfo& info) {
    int& remembered = first ? sync.firstFf : sync.lastFf;
    if (remembered >= 0 && remembered != position) info.good = false;
    remembered = position;
    ++info.ffCount;
}

}  // namespace

ZsBlockInfo AnalyseZsBlock(std::span<const std::uint8_t, kZsBlockBytes> d, ZsSyncState& sync) {
    ZsBlockInfo info;
    int zeros = 0;
    int offset = -1;
    bool markerAtEnd = false;
    for (int i = 1; i < static_cast<int>(kZsBlockBytes); ++i) {
        const std::uint8_t b = d[i - 1];
        if (b == 0) {
            ++zeros;
        } else if (b == 0xFF) {
            SeeFf(i - 1, info.ffCount == 0, sync, info);
            if (d[i] == 0xFF) {
                if (i == 63) markerAtEnd = true;
                else offset = i + 3;
            }
        }
    }
    if (offset < 0) offset = markerAtEnd ? 2 : 3;
    // The last byte is always compared as a last 0xFF (it cannot start a pair).
    if (d[63] == 0xFF) SeeFf(63, false, sync, info);
    info.lineOffset = offset;
    info.silent = zeros == 63;
    return info;
}

}  // namespace qvservice::readers
