// CtiTh on a real folder watch: D-channel files become D-channel entries
// and DCh.log lines, CTI event files feed the pairing and its published
// calls become call data and QVCti.log lines; names that are not exactly
// ours are left alone; short and unreadable files.
#include "manager/numbers/cti_th.h"

#include <gtest/gtest.h>

#include "tests/manager/fixtures.h"

#include <thread>

#include "common/cti_event_file.h"
#include "common/dchannel_file.h"
#include "platform/fs/file_ops.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvmanager::cti {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::test::ReadFileBytes;
using qv::test::WaitUntil;

class CtiThTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(service());
        fs::create_directories(data());
        SetLogging(1);
        CtiThOptions options;
        options.serviceFolder = service();
        options.dataFolder = data();
        options.lists = &lists;
        options.settings = &settings;
        options.log = &log;
        options.clock = &clock;
        task = std::make_unique<CtiTh>(options);
    }

    fs::path service() const { return folder.path() / "QVService"; }
    fs::path data() const { return folder.path() / "QVManager"; }

    void SetLogging(std::uint8_t on) {
        auto next = std::make_shared<Settings>();
        next->data.logging = on;
        settings.Publish(next);
    }

    void Write(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(qv::platform::WriteFileAtomically(service() / name, bytes));
    }
    void Event(const std::string& name, const qv::CtiEventFields& fields) {
        Write(name, qv::BuildCtiEventFile(fields));
        ASSERT_TRUE(WaitUntil([&] { return !fs::exists(service() / name); }, 10s)) << name << " not taken";
        // The file is deleted while its handling holds the task's lock: a
        // further (ignored) record waits until that handling is done.
        task->HandleCtiFile("barrier");
    }

    std::vector<CallDataEntry> CallData() {
        std::vector<CallDataEntry> copy;
        lists.Locked([&](SharedNumberLists::Groups& g) { copy.assign(g.callData.begin(), g.callData.end()); });
        return copy;
    }
    std::vector<DChannelEntry> DChannel() {
        std::vector<DChannelEntry> copy;
        lists.Locked([&](SharedNumberLists::Groups& g) { copy.assign(g.dchannel.begin(), g.dchannel.end()); });
        return copy;
    }

    qv::test::TempFolder folder{"qvcti"};
    SharedNumberLists lists;
    SettingsStore settings;
    qv::platform::ManualClock clock{qv::platform::ManualClock::SleepMode::Advances, 1000, 1767225600};
    ManagerLog log{folder.path()};
    std::unique_ptr<CtiTh> task;
};

TEST_F(CtiThTest, DChannelFileBecomesAnEntryAndALogLine) {
    const std::string name = qv::DChannelFileName("KOLVEN_SX000123", 4);
    Write(name, qv::BuildDChannelFile({7, "201", "5123"}));
    ASSERT_TRUE(WaitUntil([&] { return DChannel().size() == 1; }, 10s));
    const DChannelEntry entry = DChannel()[0];
    EXPECT_EQ(entry.line, 7);
    EXPECT_EQ(entry.ext, "201");
    EXPECT_EQ(entry.number, "5123");
    EXPECT_EQ(entry.deviceId, "KOLVEN_SX000123");
    EXPECT_FALSE(fs::exists(service() / name));
    // The log line is appended after the entry is published.
    const std::string line = "201                 7                   5123                \r\n";
    EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(data() / "DCh.log") == line; }, 10s));
    EXPECT_EQ(ReadFileBytes(data() / "DCh.log"), line);
}

TEST_F(CtiThTest, PairedCallIsPublishedWithItsLogLineOnlyWhenLoggingIsOn) {
    Event("cal0", {"CO12", "77", "5123", "EXT201"});
    Event("cal1", {"EXT201", "77", "5123", "CO12"});
    clock.Advance(1500);
    Event("del2", {"CO12", "77", "", ""});
    ASSERT_TRUE(WaitUntil([&] { return CallData().size() == 1; }, 10s));
    const CallDataEntry call = CallData()[0];
    EXPECT_EQ(call.co, "12");
    EXPECT_EQ(call.ext, "201");
    EXPECT_EQ(call.number, "incoming");
    EXPECT_EQ(call.callerId, "5123");
    EXPECT_EQ(call.incoming, 0);
    const std::string logLine = ReadFileBytes(data() / "QVCti.log");
    ASSERT_EQ(logLine.size(), 6u * 20 + 2) << logLine;
    EXPECT_EQ(logLine.substr(20, 40), "CO12                201                 ");
    EXPECT_EQ(logLine.substr(100), "0                   \r\n");

    SetLogging(0);
    Event("cal3", {"CO13", "78", "600", "EXT202"});
    Event("cal4", {"EXT202", "78", "600", "CO13"});
    clock.Advance(1500);
    Event("del5", {"CO13", "78", "", ""});
    EXPECT_TRUE(WaitUntil([&] { return CallData().size() == 2; }, 10s));
    EXPECT_EQ(ReadFileBytes(data() / "QVCti.log"), logLine) << "no line with the log switch off";
}

TEST_F(CtiThTest, DChannelFilesTheDecoderWouldNotWriteAreDroppedAndLogged) {
    const std::string random = qvtest::PseudoRandomBytes(101, 99);
    std::string letters = qv::BuildDChannelFile({3, "201", "5123"});
    letters[2] = 'x';
    struct Case {
        const char* what;
        std::string bytes;
        std::string why;
    };
    const Case cases[] = {
        {"random bytes", random, "D-channel file"},
        {"short", qv::BuildDChannelFile({3, "201", "5123"}).substr(0, 60), "D-channel file of 60 bytes"},
        {"longer", qv::BuildDChannelFile({3, "201", "5123"}) + "zz", "D-channel file of 103 bytes"},
        {"channel 0", qv::BuildDChannelFile({0, "201", "5123"}), "for channel 0"},
        {"channel 40", qv::BuildDChannelFile({40, "201", "5123"}), "for channel 40"},
        {"no called number", qv::BuildDChannelFile({3, "", "5123"}), "without a called number"},
        {"a letter in a number", letters, "called number holds byte 120"},
    };
    std::uint32_t n = 10;
    for (const Case& c : cases) {
        const std::string name = qv::DChannelFileName("KOLVEN_SX000123", n++);
        Write(name, c.bytes);
        ASSERT_TRUE(WaitUntil([&] { return !fs::exists(service() / name); }, 10s)) << c.what;
        ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(log.path()).find(" CtiTh: файл " + name + " отброшен: ") != std::string::npos; },
                              10s))
            << c.what << ReadFileBytes(log.path());
        EXPECT_NE(ReadFileBytes(log.path()).find(c.why), std::string::npos) << c.what << ReadFileBytes(log.path());
    }
    EXPECT_TRUE(DChannel().empty());
    EXPECT_FALSE(fs::exists(data() / "DCh.log"));
    // Channel 31 and a number of 50 digits are what the decoder can write.
    const std::string fifty(50, '7');
    Write(qv::DChannelFileName("KOLVEN_SX000123", 30), qv::BuildDChannelFile({31, fifty, "5"}));
    ASSERT_TRUE(WaitUntil([&] { return DChannel().size() == 1; }, 10s));
    EXPECT_EQ(DChannel()[0].ext, fifty);
}

TEST_F(CtiThTest, OnlyExactNamesAreTakenAndShortFilesReadAsBlanks) {
    const std::vector<std::string> foreign = {"calx", "cal12a", "cal", "ipx1", "dchX", "changed5", ".cal0.tmp"};
    for (const std::string& name : foreign) Write(name, std::string(200, 'x'));
    Event("sta7", {"EXT1", "", "", ""});
    // A file holding only its first field: the rest are blanks.
    Write("cal8", "CO12");
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(service() / "cal8"); }, 10s));
    std::this_thread::sleep_for(200ms);
    for (const std::string& name : foreign) EXPECT_TRUE(fs::exists(service() / name)) << name;
    Event("cal9", {"EXT201", "", "", ""});
    EXPECT_TRUE(CallData().empty());
}

TEST(CtiThNames, EventWordFollowedByDigitsOnly) {
    struct Case {
        const char* name;
        bool taken;
        qv::CtiEventKind kind;
    };
    const Case cases[] = {{"cal0", true, qv::CtiEventKind::Call},         {"changedat12", true, qv::CtiEventKind::ChangedCall},
                          {"cha3", true, qv::CtiEventKind::Change},       {"del99", true, qv::CtiEventKind::Delete},
                          {"sta123", true, qv::CtiEventKind::State},      {"cal", false, {}},
                          {"changedat", false, {}},                       {"Cal1", false, {}},
                          {"cal1 ", false, {}},                           {"chaX1", false, {}}};
    for (const Case& c : cases) {
        qv::CtiEventKind kind{};
        EXPECT_EQ(IsCtiEventFileName(c.name, kind), c.taken) << c.name;
        if (c.taken) {
            EXPECT_EQ(kind, c.kind) << c.name;
        }
    }
}

}  // namespace
}  // namespace qvmanager::cti
