#include "sim/framing/zsx_framer.h"

#include "sim/framing/alaw.h"

namespace qvsim {

ZsFrame BuildZsxFrame(std::span<const ZsLinePair, kZsLines> lines, std::uint8_t dchannel1, std::uint8_t dchannel2) {
    ZsFrame frame = BuildZsFrame(lines);
    frame[2] = dchannel1;
    frame[3] = dchannel2;
    return frame;
}

}  // namespace qvsim
