// What the recorder simulator reads from outside, fed arbitrary bytes: a
// scenario text (parsed; each device it names then plays its first 20 ms
// through its framer), a WAV file (read by the audio loader: a result has
// whole samples), what a host writes to a simulated ZSX (commands taken
// from the bytes; a DeviceQuery must be answered with "ANS" and the answer
// bytes before the next frame), and a frame on the network shown to a
// simulated Z1W (the bytes as they are, and with its hardware address as
// their destination: a query gets exactly one reply of 111 bytes, anything
// else none).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/audio.h"
#include "sim/device_sim.h"
#include "sim/framing/framer.h"
#include "sim/framing/z1w_frames.h"
#include "sim/scenario.h"
#include "sim/sim_log.h"
#include "tests/fuzz/fuzz_support.h"

using qvfuzz::Check;
namespace fs = std::filesystem;

namespace {

qvsim::SimLog& QuietLog() {
    static qvsim::SimLog log;
    static const bool opened = log.OpenFile("/dev/null").has_value();
    Check(opened);
    return log;
}

void Scenario(const std::string& text) {
    auto scenario = qvsim::ParseScenario(text, "fuzz.scn", QV_SCENARIO_FOLDER);
    if (!scenario) {
        Check(!scenario.error().message.empty());
        return;
    }
    (void)qvsim::ScenarioEnd(*scenario);
    for (const auto& device : scenario->devices) {
        auto framer = qvsim::MakeFramer(device.kind, device.options);
        if (!framer) continue;
        qvsim::DeviceSim sim(device, std::move(*framer), QuietLog());
        std::vector<std::uint8_t> out;
        for (double t = 0.002; t <= 0.02; t += 0.002) (void)sim.Advance(t, out);
    }
}

void Wav(std::string_view bytes) {
    static const fs::path file = qvfuzz::Scratch("sim") / "input.wav";
    qvfuzz::WriteFile(file, bytes);
    if (auto samples = qvsim::LoadWav(file)) Check((*samples)->size() * 2 <= bytes.size());
}

void HostWrites(std::span<const std::uint8_t> bytes) {
    static const auto zsx = [] {
        auto parsed = qvsim::ParseScenario("device KOLVEN_ZS0X0001 ZSX\nanswer 1 192.168.0.20\nat 1.0 end\n", "host.scn",
                                           QV_SCENARIO_FOLDER);
        Check(parsed.has_value());
        return parsed->devices.front();
    }();
    auto framer = qvsim::MakeFramer(zsx.kind, zsx.options);
    Check(framer.has_value());
    qvsim::DeviceSim sim(zsx, std::move(*framer), QuietLog());
    // Written in two pieces, split where the input's first byte says.
    const std::size_t split = bytes.empty() ? 0 : bytes[0] % (bytes.size() + 1);
    sim.HostWrote(bytes.data(), split, 0);
    sim.HostWrote(bytes.data() + split, bytes.size() - split, 0);
    std::vector<std::uint8_t> out;
    (void)sim.Advance(0.001, out);
    // A query anywhere in the bytes, even cut by the split, is answered (unless
    // a parameter block, whose 49 bytes may swallow it, comes too).
    static constexpr std::uint8_t kQuery[9] = {6, 5, 4, 3, 2, 1, 'Q', 'U', 'E'};
    static constexpr std::uint8_t kParameters[9] = {6, 5, 4, 3, 2, 1, 'P', 'R', 'O'};
    const auto holds = [&](const std::uint8_t* what) {
        return std::search(bytes.begin(), bytes.end(), what, what + 9) != bytes.end();
    };
    if (holds(kQuery) && !holds(kParameters)) Check(out.size() >= 30 && std::search(out.begin(), out.end(), "ANS", "ANS" + 3) != out.end());
}

void NetworkFrame(std::span<const std::uint8_t> bytes) {
    static const auto z1w = [] {
        auto parsed = qvsim::ParseScenario("device KOLVEN_Z1WK0005\nat 1.0 end\n", "z1w.scn", QV_SCENARIO_FOLDER);
        Check(parsed.has_value());
        return parsed->devices.front();
    }();
    qvsim::net::Mac own{};
    std::copy_n(z1w.z1wSettings.begin(), own.size(), own.begin());
    std::vector<std::uint8_t> addressed(bytes.begin(), bytes.end());
    if (addressed.size() >= own.size()) std::copy(own.begin(), own.end(), addressed.begin());
    for (const auto& frame : {std::vector<std::uint8_t>(bytes.begin(), bytes.end()), addressed}) {
        auto framer = qvsim::MakeFramer(z1w.kind, z1w.options);
        Check(framer.has_value());
        qvsim::DeviceSim sim(z1w, std::move(*framer), QuietLog());
        sim.AttachEthernet();
        sim.EthernetReceived(frame, 0);
        const auto command = qvsim::net::ParseZ1wCommand(frame, own);
        const auto sent = sim.TakeEthernetFrames();
        Check(sent.size() == (command && command->type == qvsim::net::Z1wCommand::Type::Query ? 1u : 0u));
        for (const auto& reply : sent) Check(reply.bytes.size() == 111);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Scenario(text);
    Wav(text);
    HostWrites({data, size});
    NetworkFrame({data, size});
    return 0;
}
