// The stand-in CTI helper qvcti: its scripts become event files in both
// folders of its installation, it ends on SIGTERM, a bad script is named, and
// the capture service stops it like the real helper.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "common/cti_event_file.h"
#include "platform/process/process.h"
#include "sim/cti/cti_script.h"
#include "tests/e2e/service_fixture.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

struct ScriptCase {
    std::string text;
    std::string message;  // expected in the error; empty: valid
};

TEST(CtiScript, ParsesTheFourEventsAndNamesTheBadField) {
    const std::vector<ScriptCase> cases = {
        {"at 0 cal CO12 77 4951234567 EXT201\nat 1.5 changedat EXT201 77 78\n# note\n\nat 2 del CO12 77\n"
         "at 2 sta EXT201\n",
         ""},
        {"at 0 cal CO12 77 - -\n", ""},
        {"after 0 del CO12 77\n", "s.scn:1: field 1 (keyword): 'after'"},
        {"at x del CO12 77\n", "s.scn:1: field 2 (time): 'x'"},
        {"at -1 del CO12 77\n", "s.scn:1: field 2 (time): '-1'"},
        {"at 2 del CO12 77\nat 1 del CO12 77\n", "s.scn:2: field 2 (time): '1': earlier than the line before"},
        {"at 1 ring CO12\n", "s.scn:1: field 3 (event): 'ring'"},
        {"at 1 cal CO12 77 495\n", "s.scn:1: field 7 (other party): missing"},
        {"at 1 del CO12 77 extra\n", "s.scn:1: field 6 (extra): 'extra'"},
        {"at 1 sta " + std::string(51, 'P') + "\n", "s.scn:1: field 4 (party)"},
    };
    for (const ScriptCase& c : cases) {
        auto parsed = qvcti::ParseCtiScript(c.text, "s.scn");
        if (c.message.empty()) {
            EXPECT_TRUE(parsed) << c.text << ": " << (parsed ? "" : parsed.error().message);
        } else {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_NE(parsed.error().message.find(c.message), std::string::npos) << parsed.error().message;
        }
    }
    auto parsed = qvcti::ParseCtiScript(cases[0].text, "s.scn");
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 4u);
    EXPECT_EQ((*parsed)[0].kind, CtiEventKind::Call);
    EXPECT_EQ((*parsed)[0].fields, (CtiEventFields{"CO12", "77", "4951234567", "EXT201"}));
    EXPECT_EQ((*parsed)[1].kind, CtiEventKind::ChangedCall);
    EXPECT_DOUBLE_EQ((*parsed)[1].time, 1.5);
    EXPECT_EQ((*parsed)[2].fields, (CtiEventFields{"CO12", "77", "", ""}));
    EXPECT_EQ((*parsed)[3].kind, CtiEventKind::State);
    EXPECT_EQ(qvcti::ParseCtiScript("at 0 cal CO12 77 - -\n", "s")->front().fields[2], "");
}

class QvctiTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        root_.InstallProgram(BuiltProgram("qvcti"), root_.HttpFolder(), "qvcti");
    }

    // Event files (names an event word followed by digits) in `folder`.
    static std::set<std::string> EventFiles(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (CtiEventKindOfName(name) && name.find_first_of("0123456789") != std::string::npos) names.insert(name);
        }
        return names;
    }

    ChildProcess StartCti(const std::vector<std::string>& args) {
        platform::SpawnOptions options;
        options.args = args;
        options.stdoutPath = (root_.root() / "qvcti.out").string();
        options.stderrPath = (root_.root() / "qvcti.err").string();
        auto pid = platform::SpawnProcess((root_.HttpFolder() / "qvcti").string(), options);
        EXPECT_TRUE(pid);
        return ChildProcess(pid ? *pid : 0);
    }
};

TEST_F(QvctiTest, PlaysAScriptIntoBothFoldersAndEndsOnSigterm) {
    WriteFileBytes(root_.root() / "calls.scn",
                   "at 0 cal CO12 77 4951234567 EXT201\nat 0.2 cal EXT201 77 4951234567 CO12\nat 0.4 del CO12 77\n");
    ChildProcess cti = StartCti({(root_.root() / "calls.scn").string()});
    const std::set<std::string> expected = {"cal0", "cal1", "del2"};
    for (const fs::path& folder : {root_.ServiceFolder(), root_.HttpFolder()}) {
        ASSERT_TRUE(WaitUntil([&] { return EventFiles(folder) == expected; }, 10s)) << folder;
        EXPECT_EQ(ReadFileBytes(folder / "cal0"), BuildCtiEventFile({"CO12", "77", "4951234567", "EXT201"}));
        EXPECT_EQ(ReadFileBytes(folder / "del2"), BuildCtiEventFile({"CO12", "77", "", ""}));
        EXPECT_EQ(ReadFileBytes(folder / "del2").size(), kCtiEventFileSize);
    }
    EXPECT_TRUE(cti.running()) << "the helper keeps running after its script, as the real one does";
    EXPECT_EQ(cti.Stop(10s), 0);
}

TEST_F(QvctiTest, WithoutArgumentsPlaysItsOwnFolderScriptOrWaits) {
    ChildProcess idle = StartCti({});
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(idle.running());
    EXPECT_TRUE(EventFiles(root_.ServiceFolder()).empty());
    EXPECT_EQ(idle.Stop(10s), 0);

    WriteFileBytes(root_.HttpFolder() / "qvcti.scn", "at 0 sta EXT201\n");
    ChildProcess cti = StartCti({});
    EXPECT_TRUE(WaitUntil([&] { return EventFiles(root_.ServiceFolder()) == std::set<std::string>{"sta0"}; }, 10s));
    EXPECT_EQ(cti.Stop(10s), 0);
}

TEST_F(QvctiTest, ABadScriptExitsOneNamingFileLineAndField) {
    WriteFileBytes(root_.root() / "bad.scn", "at 0 sta EXT201\nat 1 cal CO12 77\n");
    ChildProcess cti = StartCti({(root_.root() / "bad.scn").string()});
    EXPECT_EQ(cti.Wait(10s), 1);
    const std::string err = ReadFileBytes(root_.root() / "qvcti.err");
    EXPECT_NE(err.find("bad.scn:2: field 6 (number): missing"), std::string::npos) << err;
    EXPECT_TRUE(EventFiles(root_.ServiceFolder()).empty()) << "nothing is played from a bad script";
    EXPECT_EQ(StartCti({"a", "b"}).Wait(10s), 2);
}

TEST_F(QvctiTest, TheServiceStopsTheCopyInItsServerFolderOnly) {
    // The server's stand-in starts the helper from its own folder, as the server does.
    InstallStub("qvhttp", "\"$d/qvcti\" &\necho $! > \"$d/qvcti.pid\"");
    fs::create_directories(root_.root() / "elsewhere");
    root_.InstallProgram(BuiltProgram("qvcti"), root_.root() / "elsewhere", "qvcti");
    platform::SpawnOptions options;
    auto outside = platform::SpawnProcess((root_.root() / "elsewhere" / "qvcti").string(), options);
    ASSERT_TRUE(outside);
    ChildProcess outsideChild(*outside);

    StartService();
    ASSERT_TRUE(WaitUntil([&] { return !ReadFileBytes(root_.HttpFolder() / "qvcti.pid").empty(); }, kPatience));
    const pid_t cti = std::stoi(ReadFileBytes(root_.HttpFolder() / "qvcti.pid"));
    EXPECT_EQ(StopService(), 0);

    EXPECT_TRUE(WaitUntil([&] { return Gone(cti); }, 10s));
    EXPECT_TRUE(Logged("QVCti остановлен (pid " + std::to_string(cti) + ")")) << Log();
    EXPECT_TRUE(outsideChild.running()) << "a copy started from another folder is left alone";
}

}  // namespace
}  // namespace qv::test
