#include "sim/framing/zk_framer.h"

#include "sim/framing/alaw.h"

namespace qvsim {

ZkFrame BuildZkFrame(std::span<const ZkLineBytes, kZkLines> lines) {
    ZkFrame frame{};
    for (int port = 1; port <= kZkPorts; ++port) {
        const std::size_t at = static_cast<std::size_t>(port - 1) * 6;
        const ZkLineBytes& pair1 = lines[static_cast<std::size_t>(2 * port - 2)];
        const ZkLineBytes& pair2 = lines[static_cast<std::size_t>(2 * port - 1)];
        frame[at] = 0xFF;
        frame[at + 1] = static_cast<std::uint8_t>(port - 1);
        frame[at + 2] = ZkDataByte(pair1.channel1);
        frame[at + 3] = ZkDataByte(pair1.channel2);
        frame[at + 4] = ZkDataByte(pair2.channel1);
        frame[at + 5] = ZkDataByte(pair2.channel2);
    }
    return frame;
}

void ZkFramer::AppendFrame(const FrameInput& input, std::vector<std::uint8_t>& out) const {
    std::array<ZkLineBytes, kZkLines> lines{};
    for (std::size_t i = 0; i < lines.size() && i < input.lines.size(); ++i) {
        const LineFrame& l = input.lines[i];
        if (!input.signal || !l.active) continue;
        lines[i] = {LinearToAlaw(l.channel1[0]), LinearToAlaw(l.channel2[0])};
    }
    const ZkFrame frame = BuildZkFrame(lines);
    out.insert(out.end(), frame.begin(), frame.end());
}

}  // namespace qvsim
