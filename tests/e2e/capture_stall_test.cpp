// A capture service starved of the processor for a few seconds (stopped
// with SIGSTOP, then continued, as a loaded machine can do to it) while
// every kind of simulated recorder is in a call: no reader takes the pause
// for a dead device (no USB restart), no stream byte is lost, and every call
// is one recording of its whole length.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <string>
#include <thread>

#include "common/raw_recording_name.h"
#include "common/wav_header.h"
#include "platform/process/process.h"
#include "tests/e2e/e1_fixture.h"

namespace qv::test {
namespace {

// One call on each USB recorder from 1 s to 13 s of the scenario, on the
// demonstration's recorders and lines; the ZWN's link carries a datagram
// every 2 s throughout (as in the demonstration) and the SIP call of
// sip-call.pcap once the stop is over (a network call ends after 3 s
// without packets, and a stopped service sees none).
constexpr const char* kScenario = R"(device KOLVEN_ZS00DEMO ZS
idle 54 54
at 1.0 call 1 tone 440 -10 tone 620 -12
at 13.0 hangup 1
at 18.0 end

device KOLVEN_ZS0XDEMO ZSX
idle 54 54
answer 1 192.168.0.20
at 1.0 call 1 tone 660 tone 880 -12
at 13.0 hangup 1
at 18.0 end

device KOLVEN_ZK00DEMO ZK
at 1.0 call 1 tone 440 -10 tone 620 -12
at 13.0 hangup 1
at 18.0 end

device KOLVEN_ZM00DEMO ZM
at 1.0 call 2 tone 425 -20
at 13.0 hangup 2
at 18.0 end

device KOLVEN_ZM40DEMO ZM4
answer 1 192.168.0.40 01A000FF
at 1.0 call 1 tone 425 -20
at 13.0 hangup 1
at 18.0 end

device KOLVEN_ZWN00700
answer 1 192.168.0.70
at 0.5 forward zwn-link-idle.pcap
at 10.0 forward sip-call.pcap
at 18.0 end
)";

struct Recording {
    std::string name;
    std::string bytes;
    double seconds = 0;
};

class CaptureStallTest : public E1ServiceTest {
protected:
    // Handed-over recordings in TempData by DeviceId.
    std::map<std::string, std::vector<Recording>> HandedOver() const {
        std::map<std::string, std::vector<Recording>> found;
        for (const auto& e : fs::directory_iterator(root_.TempData())) {
            auto name = ParseRawRecordingName(e.path().filename().string());
            if (!name || name->state != '0') continue;
            Recording r{e.path().filename().string(), ReadFileBytes(e.path())};
            auto header = ParseWavHeader(std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(r.bytes.data()), std::min<std::size_t>(r.bytes.size(), 46)));
            if (header && header->format.avgBytesPerSec > 0) r.seconds = double(header->dataSize) / header->format.avgBytesPerSec;
            found[name->deviceId].push_back(std::move(r));
        }
        return found;
    }
    std::size_t Growing() const {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(root_.TempData()))
            if (e.path().filename().string().starts_with('3')) ++n;
        return n;
    }
};

TEST_F(CaptureStallTest, ThreeSecondsStoppedMidCallRestartNoDeviceAndLoseNoStream) {
    // The demonstration's recorders, their lines named.
    platform::SpawnOptions setup;
    setup.args = {root_.root().string(), "--demo"};
    setup.stdoutPath = (root_.root() / "setup.out").string();
    setup.stderrPath = setup.stdoutPath;
    auto setupPid = platform::SpawnProcess(BuiltProgram("qvsetup").string(), setup);
    ASSERT_TRUE(setupPid);
    auto setupDone = platform::WaitProcess(*setupPid, kPatience);
    ASSERT_TRUE(setupDone && setupDone->exited && setupDone->code == 0) << ReadFileBytes(root_.root() / "setup.out");

    const fs::path scenario = root_.root() / "stall.scn";
    WriteFileBytes(scenario, kScenario);
    for (const char* pcap : {"sip-call.pcap", "zwn-link-idle.pcap"})
        fs::copy_file(SourcePath(std::string("sim/scenarios/") + pcap), root_.root() / pcap);
    StartSimAndService({bus_.string(), scenario.string()});

    // Every USB call is being recorded (the analogue ones from 3.5 s after
    // their pick-up): the service stops for 3 s in the middle of them.
    ASSERT_TRUE(WaitUntil([&] { return Growing() >= 5; }, kPatience)) << Log();
    ASSERT_TRUE(platform::TerminateProcess(service_.pid(), SIGSTOP));
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(platform::TerminateProcess(service_.pid(), SIGCONT));

    ASSERT_TRUE(WaitUntil([&] {
        const auto found = HandedOver();
        return found.size() >= 6 && Growing() == 0;
    }, kPatience)) << Log();
    ASSERT_TRUE(WaitUntil([&] { return !sim_.running(); }, kPatience)) << SimLog();

    const std::string log = Log();
    EXPECT_EQ(log.find("0 байт получено"), std::string::npos) << log;
    EXPECT_EQ(log.find("ерезапуск"), std::string::npos) << log;
    EXPECT_EQ(log.find("Потеряно"), std::string::npos) << log;
    EXPECT_EQ(SimLog().find("host not reading"), std::string::npos) << SimLog();

    // Each call is one recording of its whole length: trunk calls from the
    // call to the hang-up, the ZK with its idle tail, the analogue calls from
    // 3.5 s after the pick-up.
    struct Want {
        const char* deviceId;
        double from, to;  // seconds of audio
    };
    const Want wants[] = {
        {"KOLVEN_ZS00DEMO", 11.8, 12.6}, {"KOLVEN_ZS0XDEMO", 12.6, 13.4}, {"KOLVEN_ZK00DEMO", 13.6, 14.5},
        {"KOLVEN_ZM00DEMO", 8.0, 8.9},   {"KOLVEN_ZM40DEMO", 8.1, 9.0},
    };
    const auto found = HandedOver();
    for (const Want& w : wants) {
        SCOPED_TRACE(w.deviceId);
        auto it = found.find(w.deviceId);
        ASSERT_NE(it, found.end());
        ASSERT_EQ(it->second.size(), 1u) << it->second.front().name;
        EXPECT_GE(it->second[0].seconds, w.from) << it->second[0].name;
        EXPECT_LE(it->second[0].seconds, w.to) << it->second[0].name;
    }
    auto zwn = found.find("KOLVEN_ZWN00700");
    ASSERT_NE(zwn, found.end());
    ASSERT_EQ(zwn->second.size(), 1u);
    ExpectSipCallAudio(zwn->second[0].bytes);
}

}  // namespace
}  // namespace qv::test
