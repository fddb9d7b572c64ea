// The live events end to end: qvsim plays a scenario on the simulated FTDI
// bus, the installed qvservice records it and starts the real qvmanager and
// qvhttp, and fake consoles (logged in as their users)
// receive what the server pushes: line busy and free, the stored calls'
// information by their users' rights, the line table, numbers and rings.
#include <algorithm>
#include <functional>
#include <set>

#include "common/device_slot_file.h"
#include "common/protocol_field.h"
#include "common/settings_data_file.h"
#include "tests/e2e/service_fixture.h"

namespace qv::test {
namespace {

const std::string kZs = "KOLVEN_ZS000001";
const std::string kZm = "KOLVEN_ZM000001";

std::string F(const std::string& text, std::size_t width) { return FieldBytes(text, width); }

// The line text of a `b` (DeviceId 30, line 2) or `d` (state 2, DeviceId 30, line 2) body.
std::string LineOf(const FakeConsole::Message& m) {
    const std::string field = m.code == 'b' ? m.body.substr(30, 2) : m.body.substr(32, 2);
    return field.substr(0, field.find('\0'));
}
std::string StateOf(const FakeConsole::Message& m) { return m.body.substr(0, m.body.substr(0, 2).find('\0')); }

class LiveEventsE2e : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_TRUE(fs::exists(root_.Program("qvmanager")) && fs::exists(root_.Program("qvhttp")));
    }
    void TearDown() override {
        ServiceTest::TearDown();
        sim_ = {};
        fs::remove_all(bus_);
    }

    void Settings(std::int32_t numberSource) {
        auto settings = ReadSettingsDataFile(root_.DataFolder() / "data");
        ASSERT_TRUE(settings) << settings.error().message;
        settings->users = {{"admin", "pw-admin", "", "", 1, 1, 1, 1},
                           {"only201", "pw-201", "201", "", 1, 0, 0, 0},
                           {"open", "pw-open", "", "", 1, 0, 0, 0}};
        settings->numberSource = numberSource;
        ASSERT_TRUE(WriteSettingsDataFile(root_.DataFolder() / "data", *settings));
    }
    // qvservice (which starts qvmanager and qvhttp) on an empty simulated bus;
    // once qvhttp serves, `consoles` start listening and log in as their
    // users; then qvsim plays `scenario` and the service finds its recorder.
    void Play(const std::string& scenario, const std::string& device,
              const std::vector<std::pair<std::string, std::string>>& logins,
              const std::function<void()>& startConsoles) {
        fs::remove_all(bus_);
        fs::create_directories(bus_);
        base_ = FreePortBase();
        startConsoles();
        service_ = root_.Start("qvservice", {}, {{"QV_FTDI_SIM", bus_.string()}, {"QV_PORT_BASE", std::to_string(base_)}});
        ASSERT_TRUE(WaitUntil([&] { return HttpLog().find("QVHttp запущен") != std::string::npos; }, kPatience))
            << Log();
        for (const auto& [address, user] : logins) {
            auto c = ConnectFrom(address, base_);
            ASSERT_TRUE(c.WriteAll(std::string{'a', '\0'} + F(user, 100) + F("pw-" + (user == "only201" ? "201" : user), 100)));
            const std::string reply = ReadUntilClosed(c, 30s);
            ASSERT_GT(reply.size(), 10u) << user << " did not log in: " << HttpLog();
        }
        platform::SpawnOptions options;
        options.args = {"--start-on-open", "--log", (root_.root() / "qvsim.log").string(), bus_.string(),
                        SourcePath(scenario).string()};
        auto pid = platform::SpawnProcess(BuiltProgram("qvsim").string(), options);
        ASSERT_TRUE(pid) << "qvsim is not built";
        sim_ = ChildProcess(*pid);
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(bus_ / device); }, kPatience));
    }
    std::string HttpLog() const { return ReadFileBytes(root_.HttpFolder() / "QVHttp.log"); }
    std::uint16_t PushPort() const { return static_cast<std::uint16_t>(base_ + 1); }
    // Event files of the recorders still in the server's folder.
    std::vector<std::string> EventFilesLeft() const {
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(root_.HttpFolder())) {
            const std::string name = e.path().filename().string();
            for (const char* prefix : {"numberzm", "iumberzm", "mumberzm", "ipcalldatas"})
                if (name.rfind(prefix, 0) == 0) left.push_back(name);
        }
        return left;
    }

    fs::path bus_ = fs::temp_directory_path() / ("qvbus-live-" + std::to_string(::getpid()));
    ChildProcess sim_;
    std::uint16_t base_ = 0;
};

// The LineTablePush of one ZS recorder: ZK 0, ZM 0, ZS 1 entry, ZWN 0.
constexpr std::size_t kOneZsLineTable = 10 + 10 + 10 + 16 + 1 + 3 + 1 + 10;
// ... and of one ZM recorder: ZK 0, ZM 1 entry, ZS 0, ZWN 0.
constexpr std::size_t kOneZmLineTable = 10 + 10 + 16 + 1 + 3 + 10 + 10;

TEST_F(LiveEventsE2e, ZsCallsReachTheConsolesAsLineEventsAndCallInformationByRight) {
    Settings(0);
    std::string zs = NewSlotFileContent(SlotFileKind::ZS);
    zs.replace(5, 15, kZs);
    zs[21] = 0x54;
    zs[23] = 0x54;
    for (int line : {1, 5, 30}) zs.replace(27 + 19 * (line - 1), 16, PadSlotText("Line " + std::to_string(line), 16));
    WriteFileBytes(root_.DataFolder() / "ZS", zs);
    std::unique_ptr<FakeConsole> admin, only201;
    Play("sim/scenarios/zs-calls.scn", kZs, {{"127.0.0.2", "admin"}, {"127.0.0.3", "only201"}}, [&] {
        admin = std::make_unique<FakeConsole>("127.0.0.2", PushPort(), FakeConsole::Mode::Acknowledge,
                                              std::map<char, std::size_t>{{'h', kOneZsLineTable}});
        only201 = std::make_unique<FakeConsole>("127.0.0.3", PushPort(), FakeConsole::Mode::Acknowledge,
                                                std::map<char, std::size_t>{{'h', kOneZsLineTable}});
    });
    auto count = [](FakeConsole& c, char code) {
        auto m = c.Messages();
        return static_cast<std::size_t>(std::count_if(m.begin(), m.end(), [&](auto& x) { return x.code == code; }));
    };
    ASSERT_TRUE(WaitUntil([&] { return count(*admin, 'a') >= 3; }, 90s))
        << HttpLog() << ReadFileBytes(root_.DataFolder() / "QVManager.log") << Log();
    ASSERT_TRUE(WaitUntil([&] { return count(*only201, 'd') >= 3; }, kPatience));
    std::this_thread::sleep_for(2s);  // time for anything that should not come

    for (FakeConsole* console : {admin.get(), only201.get()}) {
        SCOPED_TRACE(console->address());
        std::map<std::string, std::vector<char>> byLine;  // b, d and a of each line, in arrival order
        for (const auto& m : console->Messages()) {
            if (m.code == 'b' || m.code == 'd') {
                EXPECT_EQ(m.body.substr(m.code == 'b' ? 0 : 2, 30), F(kZs, 30));
                if (m.code == 'd') {
                    EXPECT_EQ(StateOf(m), "1");
                }
                byLine[LineOf(m)].push_back(m.code);
            } else if (m.code == 'a') {
                EXPECT_EQ(m.body.substr(0, 30), F(kZs, 30));
                const std::string line = m.body.substr(30, 2);
                EXPECT_EQ(m.body.substr(32, 30), F("Line " + std::to_string(std::stoi(line)), 30));
                EXPECT_EQ(m.body.substr(137, 100), F("", 100)) << "a trunk call without internal numbers";
                EXPECT_EQ(m.body.substr(267, 3), F("0", 3));
                byLine[std::to_string(std::stoi(line))].push_back('a');
            } else if (m.code == 'h') {
                EXPECT_EQ(m.body.substr(0, 30), F("0", 10) + F("0", 10) + F("1", 10));
                EXPECT_EQ(m.body.substr(30, 16), F(kZs, 16));
            } else {
                ADD_FAILURE() << "unexpected push " << m.code;
            }
        }
        const std::vector<char> expected =
            console == admin.get() ? std::vector<char>{'b', 'd', 'a'} : std::vector<char>{'b', 'd'};
        EXPECT_EQ(byLine, (std::map<std::string, std::vector<char>>{{"1", expected}, {"5", expected}, {"30", expected}}));
        // The device scan marked the recorder present: the line table says so.
        bool present = false;
        for (const auto& m : console->Messages())
            if (m.code == 'h' && m.body.substr(46, 1) == "1") present = true;
        EXPECT_TRUE(present) << "no line table with the recorder present";
    }
    EXPECT_EQ(StopService(), 0);
}

TEST_F(LiveEventsE2e, ZmRingsBlinkUntilTheirEndAndTheCallersNumberIsPushed) {
    Settings(0);
    auto f = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZM, DeviceSlotFile::Access::Update);
    ASSERT_TRUE(f) << f.error().message;
    ASSERT_TRUE(f->WriteText(0, SlotField::DeviceId, 0, kZm));
    for (std::uint32_t k = 0; k < 4; ++k) ASSERT_TRUE(f->WriteText(0, SlotField::LineName, k, "Line " + std::to_string(k + 1)));
    std::unique_ptr<FakeConsole> console;
    Play("sim/scenarios/zm-calls.scn", kZm, {{"127.0.0.2", "admin"}}, [&] {
        console = std::make_unique<FakeConsole>("127.0.0.2", PushPort(), FakeConsole::Mode::Acknowledge,
                                                std::map<char, std::size_t>{{'h', kOneZmLineTable}});
    });
    ASSERT_TRUE(sim_.Wait(90s)) << "qvsim did not finish the scenario";
    // Line 1's line-end file comes some seconds after its hang-up.
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto m = console->Messages();
            return std::any_of(m.begin(), m.end(), [](auto& x) { return x.code == 'd' && StateOf(x) == "1" && LineOf(x) == "1"; }) &&
                   EventFilesLeft().empty();
        },
        kPatience))
        << HttpLog() << Log();
    std::this_thread::sleep_for(2500ms);  // no blink after a ring's end

    std::map<std::string, std::vector<std::string>> byLine;  // "b", "d0", "d1" per line
    std::vector<std::string> numbers;
    for (const auto& m : console->Messages()) {
        if (m.code == 'b') byLine[LineOf(m)].push_back("b");
        if (m.code == 'd') byLine[LineOf(m)].push_back("d" + StateOf(m));
        if (m.code == 'k') numbers.push_back(m.body);
    }
    EXPECT_NE(std::find(numbers.begin(), numbers.end(),
                        F(kZm, 30) + F("1", 2) + F("4951234567", 40) + F("", 30) + F("1", 2)),
              numbers.end())
        << numbers.size() << " numbers";
    // A blinking line: b, d "0", b, ... from its first beat; a ring end adds d "1" and nothing follows it.
    auto blinks = [](const std::vector<std::string>& events, std::size_t count) {
        if (count < 3) return false;
        for (std::size_t i = 0; i < count; ++i)
            if (events[i] != (i % 2 == 0 ? "b" : "d0")) return false;
        return true;
    };
    // Line 3 rings and nobody answers.
    const auto& line3 = byLine["3"];
    const auto end3 = std::find(line3.begin(), line3.end(), "d1");
    EXPECT_TRUE(blinks(line3, static_cast<std::size_t>(end3 - line3.begin())));
    if (end3 != line3.end()) {
        EXPECT_EQ(end3 + 1, line3.end()) << "a beat after the ring's end";
    }
    // Line 1 blinks while it rings; its recording then makes it busy (b) and
    // its hand-over and its line-end file free it.
    const auto& line1 = byLine["1"];
    const auto end1 = std::find(line1.begin(), line1.end(), "d1");
    ASSERT_NE(end1, line1.end());
    EXPECT_TRUE(blinks(line1, static_cast<std::size_t>(end1 - line1.begin())));
    EXPECT_EQ(*(end1 - 1), "b");
    EXPECT_EQ(std::vector<std::string>(end1, line1.end()), (std::vector<std::string>{"d1", "d1"}));
    EXPECT_TRUE(EventFilesLeft().empty());
    EXPECT_EQ(StopService(), 0);
}

TEST_F(LiveEventsE2e, WithAnotherNumberSourceNoNumberOrRingIsPushed) {
    Settings(1);
    auto f = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZM, DeviceSlotFile::Access::Update);
    ASSERT_TRUE(f) << f.error().message;
    ASSERT_TRUE(f->WriteText(0, SlotField::DeviceId, 0, kZm));
    for (std::uint32_t k = 0; k < 4; ++k) ASSERT_TRUE(f->WriteText(0, SlotField::LineName, k, "Line " + std::to_string(k + 1)));
    std::unique_ptr<FakeConsole> console;
    Play("sim/scenarios/zm-calls.scn", kZm, {{"127.0.0.2", "admin"}}, [&] {
        console = std::make_unique<FakeConsole>("127.0.0.2", PushPort(), FakeConsole::Mode::Acknowledge,
                                                std::map<char, std::size_t>{{'h', kOneZmLineTable}});
    });
    ASSERT_TRUE(sim_.Wait(90s)) << "qvsim did not finish the scenario";
    auto messages = [&] { return console->Messages(); };
    // Three recordings (lines 1, 2, 3), each busy and then free.
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto m = messages();
            return std::count_if(m.begin(), m.end(), [](auto& x) { return x.code == 'd'; }) >= 3;
        },
        kPatience))
        << HttpLog();
    ASSERT_TRUE(WaitUntil([&] { return EventFilesLeft().empty(); }, kPatience)) << "the line-end files are deleted";
    std::this_thread::sleep_for(2s);
    for (const auto& m : messages()) {
        EXPECT_NE(m.code, 'k');
        if (m.code == 'd') {
            EXPECT_EQ(StateOf(m), "1") << "a blink";
        }
    }
    EXPECT_EQ(StopService(), 0);
}

}  // namespace
}  // namespace qv::test
