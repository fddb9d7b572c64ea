#include "sim/framing/zs_framer.h"

#include "sim/framing/alaw.h"
#include "sim/framing/zsx_framer.h"

namespace qvsim {

ZsFrame BuildZsFrame(std::span<const ZsLinePair, kZsLines> lines, std::uint8_t further1, std::uint8_t further2) {
    ZsFrame frame{};
    frame[0] = 0xFF;
    frame[1] = 0xFF;
    frame[2] = ZsDataByte(further1);
    frame[3] = ZsDataByte(further2);
    for (int line = 0; line < kZsLines; ++line) {
        frame[4 + 2 * line] = ZsDataByte(lines[line].channel1);
        frame[5 + 2 * line] = ZsDataByte(lines[line].channel2);
    }
    return frame;
}

ZsFrame SilentZsFrame() { return ZsFrame{}; }

void ZsFramer::AppendFrame(const FrameInput& input, std::vector<std::uint8_t>& out) const {
    ZsFrame frame;
    if (!input.signal) {
        frame = SilentZsFrame();
    } else {
        std::array<ZsLinePair, kZsLines> pairs;
        for (int line = 0; line < kZsLines; ++line) {
            const LineFrame* l = line < static_cast<int>(input.lines.size()) ? &input.lines[line] : nullptr;
            if (l != nullptr && l->active && !l->channel1.empty() && !l->channel2.empty()) {
                pairs[line] = {LinearToAlaw(l->channel1[0]), LinearToAlaw(l->channel2[0])};
            } else {
                pairs[line] = {idle1_, idle2_};
            }
        }
        frame = withDChannel_ ? BuildZsxFrame(pairs, input.dchannel[0], input.dchannel[1]) : BuildZsFrame(pairs);
    }
    out.insert(out.end(), frame.begin(), frame.end());
}

}  // namespace qvsim
