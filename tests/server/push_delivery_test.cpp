#include "server/console/push_delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "common/protocol_field.h"
#include "tests/server/server_fixture.h"
#include "tests/support/install_root.h"

namespace qvhttp::test {
namespace {

using qv::test::FakeConsole;
using Mode = FakeConsole::Mode;

class PushTest : public ServerStateTest {
protected:
    void Register(const std::vector<std::string>& addresses) {
        for (const auto& a : addresses) ASSERT_TRUE(State().registry.RegisterConsole(a, "user" + a.substr(8)));
    }
    static std::vector<std::string> LineActive(const std::string& device, const std::string& line) {
        return {device, line};
    }
};

TEST(PushLayout, EveryCodeHasItsWidthsAndAcknowledgement) {
    struct Case {
        PushCode code;
        std::size_t bodyBytes;
        bool acknowledged;
    };
    for (Case c : {Case{PushCode::CallInfo, 270, true}, Case{PushCode::LineActive, 32, true},
                   Case{PushCode::CtiCall, 112, true}, Case{PushCode::LineIdle, 34, true},
                   Case{PushCode::Number, 104, false}}) {
        const PushLayout& layout = PushLayoutOf(c.code);
        EXPECT_EQ(layout.code, c.code);
        std::size_t sum = 0;
        for (std::size_t w : layout.widths) sum += w;
        EXPECT_EQ(sum, c.bodyBytes) << layout.name;
        EXPECT_EQ(layout.acknowledged, c.acknowledged) << layout.name;
    }
    EXPECT_TRUE(PushLayoutOf(PushCode::LineTable).variable);
    EXPECT_TRUE(PushLayoutOf(PushCode::LineTable).acknowledged);
    EXPECT_FALSE(PushLayoutOf(PushCode::Device).acknowledged);
    EXPECT_TRUE(PushLayoutOf(PushCode::RecordsResult).singleConsole);
}

TEST(PushLayout, MessageBytesAreTheCodeFieldAndEachFieldAtItsWidth) {
    const std::vector<PushField> fields = {{"1", 2}, {"KOLVEN_ZM100001", 30}, {"3", 2}};
    const std::string bytes = EncodePush(PushCode::LineIdle, fields);
    EXPECT_EQ(bytes, std::string("d\0", 2) + qv::FieldBytes("1", 2) + qv::FieldBytes("KOLVEN_ZM100001", 30) +
                         qv::FieldBytes("3", 2));
    EXPECT_EQ(bytes.size(), 36u);
}

TEST_F(PushTest, APassReachesEveryConsoleInOrderWithItsFields) {
    FakeConsole two("127.0.0.2", pushPort()), three("127.0.0.3", pushPort());
    Register({"127.0.0.2", "127.0.0.3"});
    auto& pushes = State().pushes;
    ASSERT_TRUE(pushes.Push(PushCode::LineActive, LineActive("KOLVEN_ZS100001", "1")));
    ASSERT_TRUE(pushes.Push(PushCode::LineIdle, {"1", "KOLVEN_ZS100001", "1"}));
    ASSERT_TRUE(pushes.Push(PushCode::Number, {"KOLVEN_ZS100001", "1", "84951234567", "101", "1"}));
    for (FakeConsole* console : {&two, &three}) {
        ASSERT_TRUE(console->WaitFor(3)) << console->address();
        auto got = console->Messages();
        EXPECT_EQ(got[0].code, 'b');
        EXPECT_EQ(got[0].body, qv::FieldBytes("KOLVEN_ZS100001", 30) + qv::FieldBytes("1", 2));
        EXPECT_EQ(got[1].code, 'd');
        EXPECT_EQ(got[2].code, 'k');
        EXPECT_EQ(qv::FieldText(got[2].body.substr(32, 40)), "84951234567");
    }
    EXPECT_TRUE(pushes.WaitIdle(10s));
}

TEST_F(PushTest, AFilterChoosesConsolesByTheirUser) {
    FakeConsole two("127.0.0.2", pushPort()), three("127.0.0.3", pushPort());
    Register({"127.0.0.2", "127.0.0.3"});
    ASSERT_TRUE(State().pushes.Push(PushCode::LineActive, LineActive("D", "1"),
                                    [](const std::string& user) { return user == "user3"; }));
    ASSERT_TRUE(three.WaitFor(1));
    ASSERT_TRUE(State().pushes.WaitIdle(10s));
    EXPECT_EQ(two.Connections(), 0u);
}

TEST_F(PushTest, SilentAndRefusingConsolesDelayNobodyElse) {
    FakeConsole silent("127.0.0.2", pushPort(), Mode::NeverAcknowledge);
    FakeConsole closing("127.0.0.3", pushPort(), Mode::CloseAtOnce);
    FakeConsole live("127.0.0.5", pushPort());
    // 127.0.0.4 listens on nothing: its connection is refused.
    Register({"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"});
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(State().pushes.Push(PushCode::LineActive, LineActive("D", std::to_string(i + 1))));
    ASSERT_TRUE(live.WaitFor(3));
    // Before the silent console's first acknowledgement wait is over.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1200ms);
    auto got = live.Messages();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(qv::FieldText(got[i].body.substr(30, 2)), std::to_string(i + 1));
    // The silent one still gets every message, one after each given-up acknowledgement.
    ASSERT_TRUE(silent.WaitFor(3, 20s));
    EXPECT_TRUE(State().pushes.WaitIdle(10s));
    // Nobody was dropped from the registry.
    EXPECT_EQ(State().registry.Snapshot()->size(), 4u);
}

TEST_F(PushTest, AnUnacknowledgedCodeIsCompleteOnceWritten) {
    FakeConsole silent("127.0.0.2", pushPort(), Mode::NeverAcknowledge);
    Register({"127.0.0.2"});
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(State().pushes.Push(PushCode::Number, {"D", "1", "2", "3", "4"}));
    ASSERT_TRUE(silent.WaitFor(3));
    EXPECT_TRUE(State().pushes.WaitIdle(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1200ms) << "no acknowledgement was waited for";
}

TEST_F(PushTest, AConsoleThatLogsOutGetsNothingMore) {
    FakeConsole two("127.0.0.2", pushPort());
    Register({"127.0.0.2"});
    ASSERT_TRUE(State().pushes.Push(PushCode::LineActive, LineActive("D", "1")));
    ASSERT_TRUE(two.WaitFor(1));
    ASSERT_TRUE(State().registry.RemoveConsole("127.0.0.2"));
    ASSERT_TRUE(State().pushes.Push(PushCode::LineActive, LineActive("D", "2")));
    ASSERT_TRUE(State().pushes.WaitIdle(10s));
    EXPECT_EQ(two.Messages().size(), 1u);
}

TEST_F(PushTest, WrongFieldCountsAndLayoutsAreRefused) {
    auto& pushes = State().pushes;
    EXPECT_FALSE(pushes.Push(PushCode::LineActive, {"only one"}));
    EXPECT_FALSE(pushes.Push(PushCode::LineTable, {}));
    EXPECT_FALSE(pushes.PushFields(PushCode::LineActive, {{"D", 30}, {"1", 2}}));
    EXPECT_FALSE(pushes.PushFields(PushCode::RecordsResult, {}));
    EXPECT_TRUE(pushes.PushFields(PushCode::LineTable, {{"0", 10}, {"0", 10}, {"0", 10}, {"0", 10}}));
}

TEST_F(PushTest, AVariableLayoutIsSentAsGiven) {
    FakeConsole two("127.0.0.2", pushPort(), Mode::Acknowledge, {{'h', 40}});
    Register({"127.0.0.2"});
    ASSERT_TRUE(State().pushes.PushFields(PushCode::LineTable, {{"0", 10}, {"0", 10}, {"0", 10}, {"0", 10}}));
    ASSERT_TRUE(two.WaitFor(1));
    EXPECT_EQ(two.Messages()[0].body, std::string(qv::FieldBytes("0", 10)) + qv::FieldBytes("0", 10) +
                                          qv::FieldBytes("0", 10) + qv::FieldBytes("0", 10));
}

TEST_F(PushTest, AConsoleClosingMidMessageLosesOnlyThatMessage) {
    // This test process keeps SIGPIPE's default action: a signal would end it.
    FakeConsole closing("127.0.0.2", pushPort(), Mode::CloseAtOnce);
    FakeConsole live("127.0.0.3", pushPort(), Mode::Acknowledge, {{'h', 10}});
    Register({"127.0.0.2"});
    // Far more than the socket buffers hold: the send meets the closed socket.
    const std::string big(8 * 1024 * 1024, 'x');
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(State().pushes.PushFields(PushCode::LineTable, {{big, big.size()}}));
    ASSERT_TRUE(State().pushes.WaitIdle(20s));
    EXPECT_EQ(closing.Connections(), 3u);
    Register({"127.0.0.3"});
    ASSERT_TRUE(State().pushes.PushFields(PushCode::LineTable, {{"0", 10}}));
    EXPECT_TRUE(live.WaitFor(1));
}

TEST(PushSupersede, LinePushesTableAndDeviceStateHaveKeysTheRestNone) {
    const std::vector<PushField> b = {{"KOLVEN_ZM100001", 30}, {"3", 2}};
    const std::vector<PushField> d0 = {{"0", 2}, {"KOLVEN_ZM100001", 30}, {"3", 2}};
    const std::vector<PushField> d1 = {{"1", 2}, {"KOLVEN_ZM100001", 30}, {"3", 2}};
    const std::vector<PushField> other = {{"1", 2}, {"KOLVEN_ZM100001", 30}, {"4", 2}};
    EXPECT_EQ(SupersedeOf(PushCode::LineActive, b).key, "b|KOLVEN_ZM100001|3");
    EXPECT_EQ(SupersedeOf(PushCode::LineIdle, d0).key, SupersedeOf(PushCode::LineIdle, d1).key);
    EXPECT_LT(SupersedeOf(PushCode::LineIdle, d0).rank, SupersedeOf(PushCode::LineIdle, d1).rank);
    EXPECT_NE(SupersedeOf(PushCode::LineIdle, d1).key, SupersedeOf(PushCode::LineIdle, other).key);
    EXPECT_NE(SupersedeOf(PushCode::LineActive, b).key, SupersedeOf(PushCode::LineIdle, d1).key);
    EXPECT_EQ(SupersedeOf(PushCode::LineTable, {}).key, "h");
    EXPECT_EQ(SupersedeOf(PushCode::Device, b).key, "z|KOLVEN_ZM100001");
    for (PushCode never : {PushCode::CallInfo, PushCode::CtiCall, PushCode::Number, PushCode::ListenAudio,
                           PushCode::RecordsResult})
        EXPECT_EQ(SupersedeOf(never, b).key, "") << char(never);
}

TEST_F(PushTest, ASlowConsoleGetsTheLinesStateOfNowAndEveryCallAndNumber) {
    FakeConsole slow("127.0.0.2", pushPort(), Mode::NeverAcknowledge);
    FakeConsole fast("127.0.0.3", pushPort());
    Register({"127.0.0.2", "127.0.0.3"});
    auto& pushes = State().pushes;
    const std::string device = "KOLVEN_ZM100001";
    // Ten blinks of line 1, each once the fast console has taken the one
    // before, a number between them, then the ring's end; line 2 goes busy
    // once. Meanwhile the slow console still waits on its first delivery.
    std::size_t pushed = 0;
    for (int beat = 0; beat < 10; ++beat) {
        if (beat % 2 == 0)
            ASSERT_TRUE(pushes.Push(PushCode::LineActive, {device, "1"}));
        else
            ASSERT_TRUE(pushes.Push(PushCode::LineIdle, {"0", device, "1"}));
        ++pushed;
        if (beat == 4) {
            ASSERT_TRUE(pushes.Push(PushCode::Number, {device, "1", "4951234567", "", "1"}));
            ASSERT_TRUE(pushes.Push(PushCode::LineActive, {device, "2"}));
            pushed += 2;
        }
        ASSERT_TRUE(fast.WaitFor(pushed));
    }
    const auto end = std::chrono::steady_clock::now();
    ASSERT_TRUE(pushes.Push(PushCode::LineIdle, {"1", device, "1"}));

    // The fast console gets all thirteen, in order.
    ASSERT_TRUE(fast.WaitFor(13));
    // The slow one (1.5 s per message) gets the ring's end within a few
    // deliveries, not after a replay of every beat.
    ASSERT_TRUE(qv::test::WaitUntil(
        [&] {
            auto m = slow.Messages();
            return !m.empty() && m.back().code == 'd' && m.back().body.substr(0, 2) == qv::FieldBytes("1", 2);
        },
        15s));
    // Five deliveries of 1.5 s at most; a replay of all eleven would take 16.5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - end, 8s);
    ASSERT_TRUE(pushes.WaitIdle(10s));
    const auto got = slow.Messages();
    EXPECT_LE(got.size(), 6u);
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const auto& m) { return m.code == 'k'; }), 1);
    EXPECT_EQ(std::count_if(got.begin(), got.end(),
                            [&](const auto& m) { return m.code == 'b' && m.body == qv::FieldBytes(device, 30) + qv::FieldBytes("2", 2); }),
              1)
        << "another line's push is kept";
    EXPECT_EQ(fast.Messages().size(), 13u);
}

}  // namespace
}  // namespace qvhttp::test
