// Kind names and the registry of framers: the one place a kind gets its framing.
#include "sim/framing/framer.h"

#include <algorithm>
#include <cctype>

#include "sim/framing/zk_framer.h"
#include "sim/framing/zm4_framer.h"
#include "sim/framing/zm_framer.h"
#include "sim/framing/zs_framer.h"
#include "sim/framing/zsx_framer.h"

namespace qvsim {
namespace {

class NoneFramer final : public Framer {
public:
    Kind kind() const override { return Kind::None; }
    int SamplesPerFrame() const override { return 80; }  // 100 empty periods a second
    void AppendFrame(const FrameInput&, std::vector<std::uint8_t>&) const override {}
};

}  // namespace

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::ZS: return "ZS";
        case Kind::ZSX: return "ZSX";
        case Kind::ZK: return "ZK";
        case Kind::ZKX: return "ZKX";
        case Kind::ZM: return "ZM";
        case Kind::ZM4: return "ZM4";
        case Kind::ZWN: return "ZWN";
        case Kind::Z1W: return "Z1W";
        case Kind::None: return "none";
    }
    return "?";
}

qv::Result<Kind> ParseKind(const std::string& text) {
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    for (Kind k : {Kind::ZS, Kind::ZSX, Kind::ZK, Kind::ZKX, Kind::ZM, Kind::ZM4, Kind::ZWN, Kind::Z1W}) {
        if (upper == KindName(k)) return k;
    }
    if (upper == "NONE") return Kind::None;
    return qv::Fail("'" + text + "' is not a recorder kind (ZS, ZSX, ZK, ZKX, ZM, ZM4, ZWN, Z1W or none)");
}

qv::Result<Kind> KindOfDeviceId(const std::string& id) {
    if (id.size() != 15 || id.compare(0, 6, "KOLVEN") != 0)
        return qv::Fail("'" + id + "' is not a Kolven DeviceId (15 characters starting KOLVEN); name the kind");
    switch (id[8]) {
        case 'S': return id[10] == 'X' ? Kind::ZSX : Kind::ZS;
        case 'K': return id[10] == 'X' ? Kind::ZKX : Kind::ZK;
        case 'M': return id[9] == '4' ? Kind::ZM4 : Kind::ZM;
        case 'W': return Kind::ZWN;
        case '1': return Kind::Z1W;
        default: return qv::Fail("DeviceId '" + id + "' names no recorder kind; name the kind");
    }
}

int LineCount(Kind kind) {
    switch (kind) {
        case Kind::ZS:
        case Kind::ZSX: return 30;
        case Kind::ZK:
        case Kind::ZKX: return 8;
        case Kind::ZM:
        case Kind::ZM4: return 4;
        case Kind::ZWN: return 40;
        case Kind::Z1W:  // it only exchanges settings in this simulator
        case Kind::None: return 0;
    }
    return 0;
}

qv::Result<std::unique_ptr<Framer>> MakeFramer(Kind kind, const FramerOptions& options) {
    switch (kind) {
        case Kind::ZS: return std::unique_ptr<Framer>(std::make_unique<ZsFramer>(options.idle1, options.idle2));
        case Kind::ZSX: return std::unique_ptr<Framer>(std::make_unique<ZsFramer>(options.idle1, options.idle2, true));
        case Kind::ZK:
        case Kind::ZKX: return std::unique_ptr<Framer>(std::make_unique<ZkFramer>(kind));
        case Kind::ZM: return std::unique_ptr<Framer>(std::make_unique<ZmFramer>());
        case Kind::ZM4: return std::unique_ptr<Framer>(std::make_unique<Zm4Framer>());
        case Kind::None:
        case Kind::Z1W:  // on Ethernet only: announcements and replies
        case Kind::ZWN:  // its USB packets come from what it forwards, not from frames
            return std::unique_ptr<Framer>(std::make_unique<NoneFramer>());
        default: return qv::Fail(std::string("framing for kind ") + KindName(kind) + " not built yet");
    }
}

}  // namespace qvsim
