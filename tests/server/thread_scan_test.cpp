#include "server/console/thread_scan.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "common/call_info_file.h"
#include "server/console/tempdata_watch.h"
#include "tests/server/live_events_fixture.h"

namespace qvhttp::test {
namespace {

using qv::test::FakeConsole;

constexpr const char* kZs = "KOLVEN_ZS000001";

TEST(CallInfoAllowedTest, FirstUserUnrestrictedUsersAndMatchingNumbers) {
    const std::vector<qv::UserData> users = {{"admin", "", "100", "", 1, 1, 1, 1},
                                             {"open", "", "", "", 1, 0, 0, 0},
                                             {"only201", "", "201", "", 1, 0, 0, 0},
                                             {"range", "", "300-305; 410", "", 1, 0, 0, 0}};
    const struct {
        const char* user;
        const char* extensions;
        bool allowed;
    } cases[] = {
        {"admin", "202", true},      // the first user, whatever its own list says
        {"admin", "", true},
        {"open", "202", true},       // an empty list is not restricted
        {"open", "", true},
        {"only201", "202", false},
        {"only201", "202,201", true},
        {"only201", "", false},      // no internal numbers: unrestricted users only
        {"range", "303", true},
        {"range", "306", false},
        {"range", "410", true},
        {"gone", "202", false},      // a user no longer in the list gets nothing
        {"Admin", "202", false},     // names compare exactly
    };
    for (const auto& c : cases)
        EXPECT_EQ(CallInfoAllowed(users, c.user, c.extensions), c.allowed) << c.user << " / " << c.extensions;
}

TEST(CallInfoNameTest, OnlyPlayAndACounter) {
    EXPECT_TRUE(IsCallInfoName("play1"));
    EXPECT_TRUE(IsCallInfoName("play89"));
    for (const char* name : {"play", "playx", "play1.tmp", ".play-1-2.tmp", "pl1", "p1", "xplay1"})
        EXPECT_FALSE(IsCallInfoName(name)) << name;
}

TEST(CallInfoPushTextsTest, SeparatorsOfTimeAndDurationBecomeColons) {
    qv::CallInfo info{kZs, "05", "Sales", "05.03.2024 10 20 30", "00 01 15", "4951234567", "123", "201,202"};
    EXPECT_EQ(CallInfoPushTexts(info), (std::vector<std::string>{kZs, "05", "Sales", "05.03.2024 10:20:30", "00:01:15",
                                                                  "4951234567", "201,202", "123", "0"}));
}

class ThreadScanTest : public LiveEventsTest {};

TEST_F(ThreadScanTest, RecordingStartAndHandOverReachEveryConsoleInOrder) {
    Register({{"127.0.0.2", "admin"}, {"127.0.0.3", "admin"}});
    FakeConsole first("127.0.0.2", pushPort()), second("127.0.0.3", pushPort());
    Start();
    const std::string line5 = Name('3', 0, kZs, 5), line30 = Name('3', 1, kZs, 30);
    WriteFileBytes(TempData() / line5, "audio");
    WriteFileBytes(TempData() / line30, "audio");
    // Neither a segment of the record manager nor a short name is a recording.
    WriteFileBytes(TempData() / Name('1', 2, kZs, 7), "segment");
    WriteFileBytes(TempData() / "x1", "short");
    ASSERT_TRUE(WaitUntil([&] { return Busy(kZs, 5) && Busy(kZs, 30); }, 10s));
    fs::rename(TempData() / line5, TempData() / qv::WithState(line5, '0'));
    fs::rename(TempData() / line30, TempData() / qv::WithState(line30, '0'));
    ASSERT_TRUE(WaitUntil([&] { return OnlineLines().empty(); }, 10s));
    for (FakeConsole* console : {&first, &second}) {
        ASSERT_TRUE(console->WaitFor(4)) << console->address();
        ASSERT_TRUE(Server().pushes.WaitIdle(5s));
        auto m = console->Messages();
        ASSERT_EQ(m.size(), 4u) << console->address();
        EXPECT_EQ(m[0].code, 'b');
        EXPECT_EQ(m[0].body, F(kZs, 30) + F("5", 2));
        EXPECT_EQ(m[1].code, 'b');
        EXPECT_EQ(m[1].body, F(kZs, 30) + F("30", 2));
        EXPECT_EQ(m[2].code, 'd');
        EXPECT_EQ(m[2].body, F("1", 2) + F(kZs, 30) + F("5", 2));
        EXPECT_EQ(m[3].code, 'd');
        EXPECT_EQ(m[3].body, F("1", 2) + F(kZs, 30) + F("30", 2));
    }
}

TEST_F(ThreadScanTest, CallInfoGoesToTheUsersAllowedToSeeTheRecordAndTheFileIsDeleted) {
    settings_.users = {{"admin", "", "", "", 1, 1, 1, 1},
                       {"open", "", "", "", 1, 0, 0, 0},
                       {"only201", "", "201", "", 1, 0, 0, 0},
                       {"deleted later", "", "", "", 1, 0, 0, 0}};
    Register({{"127.0.0.2", "admin"}, {"127.0.0.3", "open"}, {"127.0.0.4", "only201"}, {"127.0.0.5", "gone"}});
    FakeConsole admin("127.0.0.2", pushPort()), open("127.0.0.3", pushPort()), only201("127.0.0.4", pushPort()),
        gone("127.0.0.5", pushPort());
    Start();

    qv::CallInfo call{kZs, "05", "Sales", "05.03.2024 10 20 30", "00 01 15", "4951234567", "123", "202"};
    WriteAtomically(TempData() / "play1", qv::BuildCallInfoFile(call));
    ASSERT_TRUE(admin.WaitFor(1));
    ASSERT_TRUE(open.WaitFor(1));
    ASSERT_TRUE(Server().pushes.WaitIdle(5s));
    EXPECT_FALSE(fs::exists(TempData() / "play1"));
    EXPECT_EQ(only201.Connections(), 0u);
    EXPECT_EQ(gone.Connections(), 0u);
    const std::string body = F(kZs, 30) + F("05", 2) + F("Sales", 30) + F("05.03.2024 10:20:30", 30) +
                             F("00:01:15", 10) + F("4951234567", 35) + F("202", 100) + F("123", 30) + F("0", 3);
    EXPECT_EQ(admin.Messages()[0].code, 'a');
    EXPECT_EQ(admin.Messages()[0].body, body);
    EXPECT_EQ(open.Messages()[0].body, body);

    call.extensions = "203,201";
    WriteAtomically(TempData() / "play2", qv::BuildCallInfoFile(call));
    ASSERT_TRUE(only201.WaitFor(1));
    ASSERT_TRUE(admin.WaitFor(2));
    ASSERT_TRUE(Server().pushes.WaitIdle(5s));
    EXPECT_EQ(only201.Messages()[0].code, 'a');
    EXPECT_EQ(gone.Connections(), 0u);
    EXPECT_FALSE(fs::exists(TempData() / "play2"));
}

TEST_F(ThreadScanTest, ARecordingOfARingingLineEndsTheRing) {
    Register({{"127.0.0.2", "admin"}});
    FakeConsole console("127.0.0.2", pushPort());
    Start();
    {
        auto lock = Take(Server().lineEventMutex);
        Server().rings.push_back({kZs, 4, 0});
        Server().rings.push_back({kZs, 7, 0});
    }
    WriteFileBytes(TempData() / Name('3', 0, kZs, 5), "audio");
    ASSERT_TRUE(console.WaitFor(1));
    auto lock = Take(Server().lineEventMutex);
    ASSERT_EQ(Server().rings.size(), 1u);
    EXPECT_EQ(Server().rings[0].line, 7);
}

TEST_F(ThreadScanTest, StartUpListsTheRecordingLinesWithoutAPushAndTakesWaitingCallInfo) {
    Register({{"127.0.0.2", "admin"}});
    FakeConsole console("127.0.0.2", pushPort());
    WriteFileBytes(TempData() / Name('3', 0, kZs, 3), "audio");
    WriteFileBytes(TempData() / Name('0', 0, kZs, 4), "handed over");
    WriteFileBytes(TempData() / Name('1', 0, kZs, 6), "segment");
    WriteFileBytes(TempData() / "play7",
                   qv::BuildCallInfoFile({kZs, "04", "", "05.03.2024 10 20 00", "00 00 09", "", "", ""}));
    Start();
    ASSERT_TRUE(console.WaitFor(1));  // the CallInfo left from before the start
    ASSERT_TRUE(Server().pushes.WaitIdle(5s));
    EXPECT_EQ(console.Messages().size(), 1u);
    EXPECT_EQ(console.Messages()[0].code, 'a');
    ASSERT_EQ(OnlineLines().size(), 1u);
    EXPECT_TRUE(Busy(kZs, 3));
    EXPECT_FALSE(fs::exists(TempData() / "play7"));
    // The call's end is pushed as usual.
    fs::rename(TempData() / Name('3', 0, kZs, 3), TempData() / Name('0', 0, kZs, 3));
    ASSERT_TRUE(console.WaitFor(2));
    EXPECT_EQ(console.Messages()[1].code, 'd');
    EXPECT_TRUE(OnlineLines().empty());
}

TEST_F(ThreadScanTest, AfterLostChangesTheBusyLinesAreExactlyThoseWithRecordingsUnderWay) {
    Start();
    // Two calls under way before the burst.
    const std::string before1 = Name('3', 0, "KOLVEN_ZS000900", 1), before2 = Name('3', 0, "KOLVEN_ZS000900", 2);
    WriteFileBytes(TempData() / before1, "a");
    WriteFileBytes(TempData() / before2, "a");
    ASSERT_TRUE(WaitUntil([&] { return OnlineLines().size() == 2; }, 10s));

    // Hold the watch's thread so the kernel's queue overflows.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto hold = Server().tempData->Subscribe([released](qv::platform::WatchEvent, const std::string&) { released.wait(); });

    fs::rename(TempData() / before1, TempData() / qv::WithState(before1, '0'));  // ends unseen
    std::set<std::pair<std::string, int>> expected = {{"KOLVEN_ZS000900", 2}};
    std::vector<fs::path> files;
    for (int i = 0; i < 2000; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "KOLVEN_ZS%06d", i / 30);
        const std::string name = Name('3', 10, id, i % 30 + 1);
        files.push_back(TempData() / name);
        WriteFileBytes(files.back(), "x");
    }
    // More changes than the kernel keeps: each file written again, in turn.
    for (int round = 0; round < 9; ++round)
        for (const fs::path& f : files) Append(f, "y");
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = files[i].filename().string();
        if (i % 3 == 0) {
            fs::rename(files[i], TempData() / qv::WithState(name, '0'));
        } else {
            auto parsed = qv::ParseRawRecordingName(name);
            ASSERT_TRUE(parsed);
            expected.insert({parsed->deviceId, parsed->LineNumber()});
        }
    }
    release.set_value();
    Server().tempData->Unsubscribe(hold);

    auto busy = [&] {
        std::set<std::pair<std::string, int>> lines;
        for (const RecordingLine& l : OnlineLines()) lines.insert({l.deviceId, l.line});
        return lines;
    };
    ASSERT_TRUE(WaitUntil([&] { return Log().find("папка прочитана заново") != std::string::npos; }, 60s)) << Log();
    ASSERT_TRUE(WaitUntil([&] { return busy() == expected; }, 60s))
        << busy().size() << " busy lines, " << expected.size() << " expected";
    EXPECT_EQ(OnlineLines().size(), expected.size());  // each line once
}

}  // namespace
}  // namespace qvhttp::test
