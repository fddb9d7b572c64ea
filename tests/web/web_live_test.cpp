// The web interface on a whole installation: qvservice reading a ZS that
// qvsim plays from zs-calls.scn, the real qvhttp it starts, the CTI stand-in
// qvcti scripting a call on one line, and headless Chromium on the lines
// page. /test.php lists each named line while its call runs and not after;
// the scripted call's number reaches the line's EXT cell through ln.js.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/password.h"
#include "tests/e2e/service_fixture.h"
#include "tests/manager/fixtures.h"
#include "tests/web/http_client.h"

namespace qv::test {
namespace {

constexpr const char* kDevice = "KOLVEN_ZS000001";

class WebLiveTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        InstallStub("qvmanager");  // recordings stay in TempData once handed over
        ASSERT_TRUE(fs::exists(root_.Program("qvhttp")));
        ASSERT_TRUE(fs::exists(BuiltProgram("qvcti")));
        ASSERT_TRUE(fs::exists(BuiltProgram("qvsim")));
        cti_ = root_.InstallProgram(BuiltProgram("qvcti"), root_.HttpFolder(), "qvcti");
        auto hash = HashPassword("admin pw");
        ASSERT_TRUE(hash);
        qvtest::WriteSettings(root_.DataFolder(), [&](SettingsData& s) {
            s.users = {{"admin", *hash, "", "", 1, 1, 1, 1}, {"watcher", "watch", "", "", 1, 0, 0, 0}};
            s.numberSource = 3;
        });
        qvtest::InstallRecorder(root_.DataFolder(), kDevice, 0, {{0, "L1"}, {4, "L5"}, {29, "L30"}});
        auto slot = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZS, DeviceSlotFile::Access::Update);
        ASSERT_TRUE(slot);
        ASSERT_TRUE(slot->WriteByte(0, SlotField::IdleByte1, 0, 0x54));
        ASSERT_TRUE(slot->WriteByte(0, SlotField::IdleByte2, 0, 0x54));
        bus_ = root_.root() / "bus";
        fs::create_directories(bus_);
        base_ = FreePortBase();
        web_ = static_cast<std::uint16_t>(base_ + 2);
    }

    ChildProcess Spawn(const fs::path& program, const std::vector<std::string>& args, const std::string& name) {
        platform::SpawnOptions options;
        options.args = args;
        options.stdoutPath = (root_.root() / (name + ".out")).string();
        options.stderrPath = (root_.root() / (name + ".err")).string();
        auto pid = platform::SpawnProcess(program.string(), options);
        EXPECT_TRUE(pid) << program;
        return pid ? ChildProcess(*pid) : ChildProcess();
    }
    std::string Output(const std::string& name) const {
        return ReadFileBytes(root_.root() / (name + ".out")) + ReadFileBytes(root_.root() / (name + ".err"));
    }

    // The line numbers of the recordings in TempData with state `state`.
    std::set<int> Recordings(char state) const {
        std::set<int> lines;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root_.TempData(), ec)) {
            const std::string name = e.path().filename().string();
            const auto dash = name.rfind(" - ");
            if (name.empty() || name[0] != state || dash == std::string::npos) continue;
            lines.insert(std::atoi(name.c_str() + dash + 3));
        }
        return lines;
    }

    fs::path bus_;
    fs::path cti_;
    std::uint16_t base_ = 0;
    std::uint16_t web_ = 0;
};

TEST_F(WebLiveTest, TheLinesOfRunningCallsAndAScriptedNumberReachTheBrowser) {
    StartService({{"QV_FTDI_SIM", bus_.string()}, {"QV_PORT_BASE", std::to_string(base_)}});
    ASSERT_TRUE(WaitUntil([&] { return Send(web_, {}).status == 200; }, kPatience)) << Log();

    // The browser logs in and waits on the lines page, which registers the
    // lines for the numbers.
    const fs::path shots = root_.root() / "browser";
    fs::create_directories(shots);
    // At the lowest priority: the browser must not take the processor from
    // the recordings.
    ChildProcess browser = Spawn("/usr/bin/nice",
                                 {"-n", "19", "/usr/bin/python3", SourcePath("tests/web/browser_lines.py").string(),
                                  "http://127.0.0.1:" + std::to_string(web_) + "/", "admin", "admin pw", "L5", "201",
                                  shots.string()},
                                 "browser");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(shots / "ready") || !browser.running(); }, 120s)) << Output("browser");
    ASSERT_TRUE(fs::exists(shots / "ready")) << Output("browser");

    HttpRequest login;
    login.method = "POST";
    login.body = "login=watcher&password=watch&submit=x";
    const auto key = Send(web_, login).SessionCookie();
    ASSERT_TRUE(key);
    HttpRequest status;
    status.target = "/test.php";
    status.cookie = *key;

    // The call of line 5 as the telephone system reports it: the line with
    // the caller 456, answered by extension 201.
    const fs::path script = root_.root() / "call.scn";
    WriteFileBytes(script, "at 0 cal COL5 c1 456 -\nat 0 cal EXT201 c1 201 456\n");
    ChildProcess cti = Spawn(cti_, {script.string()}, "qvcti");
    ASSERT_TRUE(WaitUntil([&] { return Output("qvcti").find("cal1") != std::string::npos; }, 30s)) << Output("qvcti");
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(root_.HttpFolder() / "cal1"); }, 30s));

    ChildProcess sim = Spawn(BuiltProgram("qvsim"),
                             {"--start-on-open", "--log", (root_.root() / "sim.log").string(), bus_.string(),
                              SourcePath("sim/scenarios/zs-calls.scn").string()},
                             "sim");

    // Every 50 ms: which lines /test.php lists, and which are recording.
    struct Seen {
        bool whileRecording = false;
        bool late = false;  // listed more than 2 s after its hand-over
        std::optional<std::chrono::steady_clock::time_point> handedOver;
    };
    std::map<std::string, Seen> seen = {{"L1", {}}, {"L5", {}}, {"L30", {}}};
    const std::map<std::string, int> lineOf = {{"L1", 1}, {"L5", 5}, {"L30", 30}};
    std::string line5Record;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline && Recordings('0').size() < 3) {
        const std::set<int> recordingBefore = Recordings('3');
        const std::string text = Send(web_, status).body;
        const std::set<int> recordingAfter = Recordings('3');
        const std::set<int> handed = Recordings('0');
        const auto now = std::chrono::steady_clock::now();
        for (auto& [name, s] : seen) {
            const int line = lineOf.at(name);
            if (handed.count(line) && !s.handedOver) s.handedOver = now;
            const std::string field = name + std::string(15 - name.size(), ' ');
            const auto at = text.find(field);
            if (at == std::string::npos) continue;
            if (recordingBefore.count(line) || recordingAfter.count(line)) s.whileRecording = true;
            if (s.handedOver && now - *s.handedOver > 2s) s.late = true;
            if (name == "L5") line5Record = text.substr(at, 75);
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(Recordings('0').size(), 3u) << Log() << ReadFileBytes(root_.root() / "sim.log");
    for (const auto& [name, s] : seen) {
        EXPECT_TRUE(s.whileRecording) << name << " was not listed while its call ran";
        EXPECT_FALSE(s.late) << name << " was still listed after its call";
    }
    EXPECT_EQ(line5Record, "L5" + std::string(13, ' ') + "201" + std::string(27, ' ') + "Inc.:456" + std::string(22, ' '));
    EXPECT_TRUE(WaitUntil([&] { return Send(web_, status).body == "<?php?>"; }, 20s)) << Send(web_, status).body;

    // The browser saw the number in the EXT cell and the direction beside
    // it, the cells emptied after the call, and it logged out.
    const auto exit = browser.Wait(180s);
    ASSERT_TRUE(exit) << Output("browser");
    EXPECT_EQ(*exit, 0) << Output("browser");
    EXPECT_EQ(ReadFileBytes(shots / "direction"), "Inc.:456\n");
    for (const char* shot : {"1-login.png", "2-lines.png", "3-busy.png", "4-logged-out.png"})
        EXPECT_TRUE(fs::exists(shots / shot)) << shot;
    cti.Stop();
    sim.Stop();
}

}  // namespace
}  // namespace qv::test
