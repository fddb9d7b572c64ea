// The Ethernet recorders end to end, inside a network namespace of the
// test's own: qvsim plays them on the namespace's loopback adapter
// (--netif lo) and qvservice captures there live.
//  - A Z1W (z1w-search.scn): a search registers it, its reply becomes its
//    DeviceId file and `readdone`; a settings write reaches it as "PRO"
//    with the 52 bytes written, the query follows 500 ms or more later and
//    `writedone` appears once the reply carries the settings back. A Z1W
//    that never replies leaves neither flag nor DeviceId file.
//  - A ZWN in mode 2 (zwn-ethernet-call.scn): it answers over USB, forwards
//    the SIP call over Ethernet, and the call is recorded and numbered
//    under its DeviceId.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "common/device_slot_file.h"
#include "common/ip_call_data_file.h"
#include "platform/fs/file_ops.h"
#include "sim/scenario.h"
#include "tests/e2e/e1_fixture.h"
#include "tests/e2e/network_namespace.h"

namespace qv::test {
namespace {

const std::string kZ1wId = "KOLVEN_Z1WK0005";
const std::string kZwnId = "KOLVEN_ZWN00300";

std::string Hex(const std::uint8_t* data, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        char h[4];
        std::snprintf(h, sizeof h, i ? " %02X" : "%02X", data[i]);
        text += h;
    }
    return text;
}

// One line of qvsim's log: "t=<seconds> <serial>: <text>".
struct SimLine {
    double time = 0;
    std::string text;
};

class EthernetRecordersTest : public E1ServiceTest {
protected:

    // `program` with `args` inside the namespace.
    ChildProcess StartIn(const Namespace& ns, const fs::path& program, std::vector<std::string> args,
                         const std::string& output, const std::map<std::string, std::string>& env = {}) {
        platform::SpawnOptions options;
        options.args = {"netns", "exec", ns.name(), program.string()};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.extraEnv = env;
        options.stdoutPath = (root_.root() / output).string();
        options.stderrPath = options.stdoutPath;
        std::string error;
        auto pid = platform::SpawnProcess("/usr/sbin/ip", options, &error);
        EXPECT_TRUE(pid) << error;
        return ChildProcess(pid.value_or(0));
    }

    // qvsim on the namespace's loopback with `scenario`, then qvservice.
    void Start(const Namespace& ns, const fs::path& scenario, bool startOnOpen = false) {
        std::vector<std::string> args{"--netif", "lo", "--log", (root_.root() / "sim.log").string()};
        if (startOnOpen) args.push_back("--start-on-open");
        args.push_back(bus_.string());
        args.push_back(scenario.string());
        sim_ = StartIn(ns, BuiltProgram("qvsim"), args, "sim.out");
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(root_.root() / "sim.log") || !sim_.running(); }, kPatience));
        ASSERT_TRUE(sim_.running()) << ReadFileBytes(root_.root() / "sim.out");
        const std::size_t before = Count("QVService запущен");
        service_ = StartIn(ns, root_.Program("qvservice"), {}, "qvservice.out", {{"QV_FTDI_SIM", bus_.string()}});
        ASSERT_TRUE(WaitUntil([&] { return Count("QVService запущен") > before || !service_.running(); }, kPatience))
            << Log();
        ASSERT_TRUE(service_.running()) << ReadFileBytes(root_.root() / "qvservice.out");
    }

    // The log lines of `serial` whose text begins with `head`, in order.
    std::vector<SimLine> SimLines(const std::string& serial, const std::string& head) const {
        std::vector<SimLine> lines;
        std::istringstream in(SimLog());
        for (std::string line; std::getline(in, line);) {
            const std::string mark = " " + serial + ": ";
            const auto at = line.find(mark);
            if (line.rfind("t=", 0) != 0 || at == std::string::npos) continue;
            SimLine l{std::stod(line.substr(2, at - 2)), line.substr(at + mark.size())};
            if (l.text.rfind(head, 0) == 0) lines.push_back(l);
        }
        return lines;
    }

    fs::path Data(const std::string& name) const { return root_.DataFolder() / name; }
    bool Registered(const std::string& id) const {
        auto slots = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZWN, DeviceSlotFile::Access::Read);
        if (!slots) return false;
        auto found = slots->FindSlot(id);
        return found && found->has_value();
    }
    void Search() {
        ASSERT_TRUE(platform::WriteFileAtomically(root_.ServiceFolder() / "stopreaKOLVEN_Z1W00000", std::string(1, '\x01')));
    }
    // The settings the console would write: the recorder's own hardware
    // address and IPv4 address, then values of this test's own.
    static std::string WrittenSettings() {
        const auto own = qvsim::DefaultZ1wSettings(kZ1wId);
        std::string s(own.begin(), own.begin() + 10);
        for (std::size_t i = s.size(); i < 52; ++i) s += static_cast<char>(0x40 + i);
        s[20] = 2;
        return s;
    }
};

TEST_F(EthernetRecordersTest, AZ1wIsFoundReadAndWrittenOverTheNetwork) {
    Namespace ns("h30z1w");
    ASSERT_TRUE(ns.ok()) << "cannot make a network namespace";
    Start(ns, SourcePath("sim/scenarios/z1w-search.scn"));
    Search();

    // Registered in the ZWN slot file, read at once: its address, its reply, the flag.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(Data("readdone")); }, 30s)) << Log() << SimLog();
    EXPECT_TRUE(Registered(kZ1wId)) << Log();
    EXPECT_EQ(ReadFileBytes(Data("read")), "192.168.0.40");
    const auto settings = qvsim::DefaultZ1wSettings(kZ1wId);
    EXPECT_EQ(ReadFileBytes(Data(kZ1wId)), std::string(settings.begin(), settings.end()));
    ASSERT_FALSE(SimLines(kZ1wId, "QUE from 0.0.0.0 port 5520: answered").empty()) << SimLog();
    EXPECT_FALSE(fs::exists(Data("writedone")));

    // A settings write: "PRO" with exactly the 52 bytes, the query 500 ms or more later, then `writedone`.
    const std::string written = WrittenSettings();
    ASSERT_TRUE(platform::WriteFileAtomically(root_.ServiceFolder() / ("stoprec" + kZ1wId), written));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(Data("writedone")); }, 30s)) << Log() << SimLog();
    const auto pro = SimLines(kZ1wId, "PRO from ");
    ASSERT_EQ(pro.size(), 1u) << SimLog();
    const std::string expected = "settings taken: " + Hex(reinterpret_cast<const std::uint8_t*>(written.data()), 52);
    EXPECT_TRUE(pro[0].text.ends_with(expected)) << pro[0].text << "\nexpected: " << expected;
    const auto queries = SimLines(kZ1wId, "QUE from ");
    const auto after = std::find_if(queries.begin(), queries.end(), [&](const SimLine& q) { return q.time > pro[0].time; });
    ASSERT_NE(after, queries.end()) << SimLog();
    // The simulator stamps a frame when it reads it, to the millisecond: a PRO read late on a busy
    // machine shortens the gap it sees, so a few milliseconds are allowed.
    EXPECT_GE(after->time - pro[0].time, 0.49) << SimLog();
    // The DeviceId file holds the reply that confirmed the write: the settings, then the recorder's own tail.
    EXPECT_EQ(ReadFileBytes(Data(kZ1wId)), written + std::string(6, '\0'));
    EXPECT_FALSE(fs::exists(root_.ServiceFolder() / ("stoprec" + kZ1wId)));
}

TEST_F(EthernetRecordersTest, AZ1wThatNeverRepliesLeavesNoFlagAndNoDeviceIdFile) {
    Namespace ns("h30z1s");
    ASSERT_TRUE(ns.ok()) << "cannot make a network namespace";
    const fs::path scenario = root_.root() / "silent-z1w.scn";
    WriteFileBytes(scenario, "device " + kZ1wId + "\nanswer none\nat 120 end\n");
    Start(ns, scenario);
    Search();

    // Found and asked (its address in `read`), but no reply.
    ASSERT_TRUE(WaitUntil([&] { return !SimLines(kZ1wId, "QUE from ").empty(); }, 30s)) << Log() << SimLog();
    EXPECT_TRUE(Registered(kZ1wId)) << Log();
    EXPECT_EQ(ReadFileBytes(Data("read")), "192.168.0.40");
    ASSERT_TRUE(platform::WriteFileAtomically(root_.ServiceFolder() / ("stoprec" + kZ1wId), WrittenSettings()));
    ASSERT_TRUE(WaitUntil([&] { return SimLines(kZ1wId, "QUE from ").size() >= 2; }, 30s)) << Log() << SimLog();
    ASSERT_EQ(SimLines(kZ1wId, "PRO from ").size(), 1u) << SimLog();
    // Two more announcements' worth of time for anything that would still come.
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(fs::exists(Data("readdone")));
    EXPECT_FALSE(fs::exists(Data("writedone")));
    EXPECT_FALSE(fs::exists(Data(kZ1wId)));
    for (const auto& q : SimLines(kZ1wId, "QUE from ")) EXPECT_TRUE(q.text.ends_with("not answered (scenario: answer none)"));
}

TEST_F(EthernetRecordersTest, AZwnInMode2ForwardsItsCallOverEthernet) {
    Namespace ns("h30zwn");
    ASSERT_TRUE(ns.ok()) << "cannot make a network namespace";
    {
        auto slots = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZWN, DeviceSlotFile::Access::Update);
        ASSERT_TRUE(slots) << slots.error().message;
        ASSERT_TRUE(slots->WriteText(0, SlotField::DeviceId, 0, kZwnId));
    }
    Start(ns, SourcePath("sim/scenarios/zwn-ethernet-call.scn"), true);
    auto handedOver = [&] {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(root_.TempData()))
            if (e.path().filename().string()[0] == '0') files.push_back(e.path());
        return files;
    };
    ASSERT_TRUE(WaitUntil([&] { return !handedOver().empty(); }, kPatience)) << Log() << SimLog();
    // Nothing else is handed over or still growing once the call is done.
    std::this_thread::sleep_for(1s);
    const auto files = handedOver();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    ASSERT_TRUE(name.ends_with(" " + kZwnId + " - 1.wav")) << name;
    ExpectSipCallAudio(ReadFileBytes(files[0]));

    // The answer that sent it to the network side, and the numbers of its call.
    EXPECT_EQ(ReadFileBytes(Data(kZwnId)).substr(20, 1), std::string(1, '\x02'));
    std::size_t numbered = 0;
    for (const auto& e : fs::directory_iterator(root_.ServiceFolder())) {
        if (!IsIpCallDataFileName(e.path().filename().string())) continue;
        auto data = ParseIpCallDataFile(ReadFileBytes(e.path()));
        ASSERT_TRUE(data) << e.path() << ": " << data.error().message;
        EXPECT_EQ(data->startText, name.substr(1, 19));
        EXPECT_EQ(data->deviceId, kZwnId);
        EXPECT_EQ(data->numberA, "201");
        EXPECT_EQ(data->numberB, "305");
        ++numbered;
    }
    EXPECT_GE(numbered, 1u) << Log();
    EXPECT_FALSE(SimLines(kZwnId, "announces itself once a second").empty()) << SimLog();
}

}  // namespace
}  // namespace qv::test
