#include "server/console/ip_number_thread.h"

#include <gtest/gtest.h>

#include "common/ip_call_data_file.h"
#include "common/number_event_file.h"
#include "tests/server/live_events_fixture.h"

namespace qvhttp::test {
namespace {

using qv::test::FakeConsole;

constexpr const char* kZm = "KOLVEN_ZM000001";

std::string IpCallFile(bool incoming) {
    qv::IpCallData data{"05.03.2024 10 20 30", "KOLVEN_ZW000001", 7, "201", "4957654321", incoming};
    return *qv::BuildIpCallDataFile(data);
}

TEST(NumberTextsTest, NetworkCallsAndZmNumbers) {
    EXPECT_EQ(IpCallNumberTexts(IpCallFile(true)),
              (std::vector<std::string>{"KOLVEN_ZW000001", "07", "4957654321", "201", "1"}));
    EXPECT_FALSE(IpCallNumberTexts(IpCallFile(true).substr(0, 106)));
    std::string cut = IpCallFile(false);
    cut[50] = '\0';
    EXPECT_FALSE(IpCallNumberTexts(cut)) << "a text shorter than 107 characters";

    EXPECT_EQ(ZmNumberTexts(kZm, 1, qv::NumberFileContent("4951234567", true)),
              (std::vector<std::string>{kZm, "1", "4951234567", "", "1"}));
    EXPECT_EQ(ZmNumberTexts(kZm, 2, qv::NumberFileContent("12", false)),
              (std::vector<std::string>{kZm, "2", "12", "", "0"}));
    EXPECT_EQ(ZmNumberTexts(kZm, 2, std::string("\x01o", 2)), (std::vector<std::string>{kZm, "2", "", "", "0"}));
    EXPECT_FALSE(ZmNumberTexts(kZm, 2, ""));
    EXPECT_FALSE(ZmNumberTexts(kZm, 2, std::string("\x00", 1)));
}

class IpNumberThTest : public LiveEventsTest {
protected:
    void Drop(const std::string& name, const std::string& content) { WriteAtomically(HttpFolder() / name, content); }
    std::string Event(qv::NumberEventKind kind, int line, int counter) {
        return qv::NumberEventFileName(kind, kZm, line, counter);
    }
    static std::string B(const std::string& line) { return qv::FieldBytes(kZm, 30) + qv::FieldBytes(line, 2); }
    static std::string D(const std::string& state, const std::string& line) {
        return qv::FieldBytes(state, 2) + qv::FieldBytes(kZm, 30) + qv::FieldBytes(line, 2);
    }
};

TEST_F(IpNumberThTest, ARingBlinksUntilItEndsThenTheLineIsFree) {
    UseManualClock();
    Register({{"127.0.0.2", "admin"}});
    FakeConsole console("127.0.0.2", pushPort());
    Start();
    Drop(Event(qv::NumberEventKind::Ring, 0, 1), std::string(1, '\0'));
    Drop(Event(qv::NumberEventKind::Ring, 0, 2), std::string(1, '\0'));  // no second blinker
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(HttpFolder() / Event(qv::NumberEventKind::Ring, 0, 2)); }, 10s));
    // Beats: b, d "0", b, ... one each kBlinkInterval of the server's clock
    // and none before it, then d "1".
    for (std::size_t beats = 1; beats <= 4; ++beats) {
        ASSERT_TRUE(console.WaitFor(beats, 10s));
        ASSERT_TRUE(clock_.WaitForSleepers(1, 20s));
        ASSERT_TRUE(Server().pushes.WaitIdle(5s));
        ASSERT_EQ(console.Messages().size(), beats) << "a beat before its time, or a second blinker";
        if (beats < 4) clock_.Advance(kBlinkInterval.count());
    }
    Drop(Event(qv::NumberEventKind::LineEnd, 0, 3), std::string(1, '\0'));
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto m = console.Messages();
            return !m.empty() && m.back().code == 'd' && m.back().body == D("1", "1");
        },
        10s));
    const std::size_t count = console.Messages().size();
    // The blinker wakes once more, finds the ring gone and ends without a beat.
    AdvanceWhenWaiting(1, kBlinkInterval.count());
    ASSERT_TRUE(WaitUntil([&] { return clock_.Sleepers() == 0; }, 20s));
    ASSERT_TRUE(Server().pushes.WaitIdle(5s));
    auto m = console.Messages();
    ASSERT_EQ(m.size(), count) << "a beat after the ring's end";
    for (std::size_t i = 0; i + 1 < m.size(); ++i) {
        EXPECT_EQ(m[i].code, i % 2 == 0 ? 'b' : 'd') << i;
        EXPECT_EQ(m[i].body, i % 2 == 0 ? B("1") : D("0", "1")) << i;
    }
    EXPECT_FALSE(fs::exists(HttpFolder() / Event(qv::NumberEventKind::Ring, 0, 1)));
    EXPECT_FALSE(fs::exists(HttpFolder() / Event(qv::NumberEventKind::LineEnd, 0, 3)));
}

TEST_F(IpNumberThTest, ARecordingOfTheRingingLineStopsTheBlinking) {
    UseManualClock();
    Register({{"127.0.0.2", "admin"}});
    FakeConsole console("127.0.0.2", pushPort());
    Start();
    Drop(Event(qv::NumberEventKind::Ring, 1, 1), std::string(1, '\0'));
    ASSERT_TRUE(console.WaitFor(1, 10s));
    AdvanceWhenWaiting(1, kBlinkInterval.count());
    ASSERT_TRUE(console.WaitFor(2, 10s));
    WriteFileBytes(TempData() / Name('3', 0, kZm, 2), "audio");
    ASSERT_TRUE(WaitUntil([&] { return Busy(kZm, 2); }, 10s));
    // The blinker's next beat finds the line gone from the RingList: it ends.
    AdvanceWhenWaiting(1, kBlinkInterval.count());
    ASSERT_TRUE(WaitUntil([&] { return clock_.Sleepers() == 0; }, 20s));
    ASSERT_TRUE(Server().pushes.WaitIdle(5s));
    auto m = console.Messages();
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m.back().code, 'b') << "the line stays busy";
    EXPECT_EQ(m.back().body, B("2"));
    auto lock = Take(Server().lineEventMutex);
    EXPECT_TRUE(Server().rings.empty());
}

TEST_F(IpNumberThTest, NumbersAreSentByTheirSourceAndEveryFileIsDeleted) {
    for (int source : {0, 1}) {
        SCOPED_TRACE(source);
        settings_.numberSource = source;
        Register({{"127.0.0.2", "admin"}});
        FakeConsole console("127.0.0.2", pushPort());
        Start();
        const std::vector<std::string> files = {Event(qv::NumberEventKind::Number, 1, 1),
                                                Event(qv::NumberEventKind::Number, 2, 2),
                                                Event(qv::NumberEventKind::Ring, 2, 3), "ipcalldatas4"};
        // One at a time, each taken before the next is written, so the
        // pushes come in the files' order even when the watcher's start-up
        // sweep meets the first of them.
        const std::vector<std::string> contents = {qv::NumberFileContent("4951234567", true), std::string("\x01o", 2),
                                                   std::string(1, '\0'), IpCallFile(false)};
        for (std::size_t i = 0; i < files.size(); ++i) {
            Drop(files[i], contents[i]);
            ASSERT_TRUE(WaitUntil([&] { return !fs::exists(HttpFolder() / files[i]); }, 10s)) << files[i];
        }
        const std::size_t expected = source == 0 ? 5 : 1;  // k, k, b, k, then d "0" of the ring
        ASSERT_TRUE(WaitUntil(
            [&] { return std::none_of(files.begin(), files.end(), [&](auto& f) { return fs::exists(HttpFolder() / f); }); },
            10s));
        ASSERT_TRUE(console.WaitFor(expected, 10s));
        ASSERT_TRUE(Server().pushes.WaitIdle(5s));
        std::vector<std::string> numbers;
        for (const auto& m : console.Messages())
            if (m.code == 'k') numbers.push_back(m.body);
        const std::string ip = qv::FieldBytes("KOLVEN_ZW000001", 30) + qv::FieldBytes("07", 2) +
                               qv::FieldBytes("4957654321", 40) + qv::FieldBytes("201", 30) + qv::FieldBytes("0", 2);
        if (source == 0) {
            EXPECT_EQ(numbers, (std::vector<std::string>{
                                   qv::FieldBytes(kZm, 30) + qv::FieldBytes("1", 2) + qv::FieldBytes("4951234567", 40) +
                                       qv::FieldBytes("", 30) + qv::FieldBytes("1", 2),
                                   qv::FieldBytes(kZm, 30) + qv::FieldBytes("2", 2) + qv::FieldBytes("", 40) +
                                       qv::FieldBytes("", 30) + qv::FieldBytes("0", 2),
                                   ip}));
        } else {
            EXPECT_EQ(numbers, std::vector<std::string>{ip});
            EXPECT_EQ(console.Messages().size(), 1u) << "no ring with another number source";
        }
        form_.reset();
    }
}

TEST_F(IpNumberThTest, ARefusedCallDataFileIsLoggedAndDeleted) {
    Register({{"127.0.0.2", "admin"}});
    FakeConsole console("127.0.0.2", pushPort());
    Start();
    // The start time written with colons, as no writer of the file does.
    std::string file = IpCallFile(true);
    const std::size_t at = file.find("10 20 30");
    ASSERT_NE(at, std::string::npos);
    file.replace(at, 8, "10:11:12");
    Drop("ipcalldatas5", file);
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(HttpFolder() / "ipcalldatas5"); }, 10s));
    ASSERT_TRUE(WaitUntil([&] { return Log().find(" Файл ipcalldatas5 отклонён и удалён") != std::string::npos; }, 10s))
        << Log();
    // A good file after it is pushed as before.
    Drop("ipcalldatas6", IpCallFile(true));
    ASSERT_TRUE(console.WaitFor(1, 10s));
    EXPECT_EQ(console.Messages().front().code, 'k');
    ASSERT_TRUE(Server().pushes.WaitIdle(5s));
    EXPECT_EQ(console.Messages().size(), 1u) << "nothing pushed for the refused file";
}

}  // namespace
}  // namespace qvhttp::test
