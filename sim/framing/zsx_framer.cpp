#include "sim/framing/zsx_framer.h"

#include "sim/framing/alaw.h"

namespace qvsim {

ZsFrame BuildZsxFrame(std::span<const ZsLinePair, kZsLines> lines, std::uint8_t dchannel1, std::uint8_t dchannel2) {
    ZsFrame frame = BuildZsFrame(lines);
    frame[2] = dchannel1;
    frame[3] = dchannel2;
    return frame;
}

void ZsxFramer::AppendFrame(const FrameInput& input, std::vector<std::uint8_t>& out) const {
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
        frame = BuildZsxFrame(pairs, input.dchannel[0], input.dchannel[1]);
    }
    out.insert(out.end(), frame.begin(), frame.end());
}

}  // namespace qvsim
