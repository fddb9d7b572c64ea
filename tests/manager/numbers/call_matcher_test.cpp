#include "manager/numbers/call_matcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "common/call_info_file.h"
#include "manager/conversion/recording_split.h"
#include "tests/manager/fixtures.h"
#include "tests/support/temp_folder.h"

namespace qvmanager {
namespace {

using qvtest::kZkDevice;
using qvtest::kZmDevice;
using qvtest::kZsDevice;
using qvtest::kZwnDevice;

// Time moves only by the matcher's own sleeps; after the n-th sleep the
// test's script may add entries (as an import thread would meanwhile).
class ScriptedClock final : public qv::platform::Clock {
public:
    std::int64_t NowMs() override { return now; }
    void SleepMs(std::int64_t ms) override {
        now += ms;
        ++sleeps;
        if (onSleep) onSleep(sleeps);
    }
    std::time_t WallNow() override { return 1700000000 + static_cast<std::time_t>(now / 1000); }

    std::int64_t now = 500000;
    int sleeps = 0;
    std::function<void(int)> onSleep;
};

struct Pending {
    std::string co, ext, number, callerId;
    int incoming = 0;
    std::int64_t ageMs = 0;  // how long before the matcher's start it arrived (for late ones: 0)
};

RecordingFacts Recording(const std::string& device, int line, const std::string& lineName) {
    RecordingFacts facts;
    facts.name.state = '0';
    facts.name.start = qvtest::Start(5, 3, 2024, 9, 15, 0);
    facts.name.deviceId = device;
    facts.name.line = std::to_string(line);
    facts.line = qv::TwoCharacterLine(facts.name.line);
    facts.lineName = lineName;
    facts.kind = qv::ParseDeviceId(device)->kind;
    return facts;
}

class CallMatcherTest : public ::testing::Test {
protected:
    void Add(const Pending& p, std::int64_t arrivalMs) {
        lists_.Locked([&](SharedNumberLists::Groups& g) {
            g.callData.push_back({p.co, p.ext, p.number, p.callerId, p.incoming,
                                  static_cast<std::time_t>(1700000000 + arrivalMs / 1000), arrivalMs});
        });
    }
    std::vector<std::string> Keys(bool ext) {
        std::vector<std::string> keys;
        lists_.Locked([&](SharedNumberLists::Groups& g) {
            for (const CallDataEntry& e : g.callData) keys.push_back(ext ? e.ext : e.co);
        });
        return keys;
    }
    std::string Log() { return qv::test::ReadFileBytes(log_.path()); }

    qv::test::TempFolder folder_{"qvmatch"};
    ScriptedClock clock_;
    SharedNumberLists lists_{std::chrono::milliseconds(5000), &clock_};
    ManagerLog log_{folder_.path()};
    CallMatcher matcher_{lists_, log_, folder_.path(), &clock_};
};

struct CallDataCase {
    const char* name;
    const char* device;
    std::string lineName;
    std::vector<Pending> before;
    std::map<int, std::vector<Pending>> arriving;  // after the n-th sleep
    bool logSwitch;
    std::vector<std::string> extensions;
    std::string number, callerId;
    std::int64_t waitedMs;
    std::vector<std::string> left;  // keys still pending afterwards
    std::string logTail;            // the no-match line's message, "" = none
};

class CallDataRules : public CallMatcherTest, public ::testing::WithParamInterface<CallDataCase> {};

TEST_P(CallDataRules, TakeEraseAndLog) {
    const CallDataCase& c = GetParam();
    const std::int64_t start = clock_.now;
    for (const Pending& p : c.before) Add(p, start - p.ageMs);
    clock_.onSleep = [&](int n) {
        auto it = c.arriving.find(n);
        if (it != c.arriving.end())
            for (const Pending& p : it->second) Add(p, clock_.now);
    };
    RecordingFacts facts = Recording(c.device, 1, c.lineName);
    MatchResult result;
    matcher_.MatchCallData(facts, c.logSwitch, result);

    EXPECT_EQ(result.extensions, c.extensions);
    EXPECT_EQ(result.transferTimes.size(), c.extensions.size());
    EXPECT_EQ(result.number, c.number);
    EXPECT_EQ(result.callerId, c.callerId);
    EXPECT_EQ(clock_.now - start, c.waitedMs);
    const bool extMode = std::string(c.device) == kZkDevice;
    EXPECT_EQ(Keys(extMode), c.left);
    EXPECT_EQ(result.noMatchLogged, !c.logTail.empty());
    if (c.logTail.empty()) {
        EXPECT_EQ(Log().find("Нет новой записи"), std::string::npos);
    } else {
        const std::string log = Log();
        EXPECT_NE(log.find(c.logTail + "\n"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallDataRules,
    ::testing::Values(
        CallDataCase{"window_9_9s_taken", kZsDevice, "CO1", {{"CO1", "201", "4951234567", "", 0, 9900}}, {}, true,
                     {"201"}, "4951234567", "", 0, {}, ""},
        CallDataCase{"window_10s_erased_in_last_try", kZsDevice, "CO1", {{"CO1", "201", "4951234567", "", 0, 10000}},
                     {}, true, {}, "", "", 10000, {}, " Нет новой записи с CO CO1. Есть записи с CO:"},
        CallDataCase{"late_arrival_taken_by_next_try", kZsDevice, "CO1", {}, {{3, {{"CO1", "202", "777", "", 0, 0}}}},
                     true, {"202"}, "777", "", 3000, {}, ""},
        CallDataCase{"extension_mode_newest_only", kZkDevice, "301",
                     {{"CO4", "301", "111", "", 0, 5000}, {"CO5", "301", "222", "", 0, 2000}, {"CO6", "302", "3", "", 0, 1000}},
                     {}, true, {"301"}, "222", "", 0, {"302"}, ""},
        CallDataCase{"incoming_transfer_pair", kZsDevice, "CO2", {{"CO2", "201", "", "8001", 1, 1000}},
                     {{3, {{"CO2", "205", "", "8002", 1, 0}}}}, true, {"205", "201"}, "", "8002", 10000, {},
                     " Нет новой записи с CO CO2. Есть записи с CO:"},
        CallDataCase{"incoming_then_outgoing_ends", kZsDevice, "CO2", {{"CO2", "201", "", "8001", 1, 1000}},
                     {{2, {{"CO2", "206", "900", "", 0, 0}}}}, true, {"206", "201"}, "900", "", 2000, {}, ""},
        CallDataCase{"no_match_lists_every_line_oldest_first", kZsDevice, "ГТС1",
                     {{"CO7", "1", "", "", 0, 3000}, {"CO8", "2", "", "", 0, 2000}}, {}, true, {}, "", "", 10000,
                     {"CO7", "CO8"}, " Нет новой записи с CO ГТС1. Есть записи с CO:CO7,CO8."},
        CallDataCase{"no_match_without_log_switch", kZsDevice, "CO1", {}, {}, false, {}, "", "", 10000, {}, ""},
        CallDataCase{"unknown_recorder_is_trunk_mode", kZsDevice, "201", {{"CO3", "201", "5", "", 0, 100}}, {}, true,
                     {}, "", "", 10000, {"CO3"}, " Нет новой записи с CO 201. Есть записи с CO:CO3."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CallMatcherTest, ExtensionMarkOfTheSlotSwitchesToExtensionMode) {
    qvtest::InstallRecorder(folder_.path(), kZsDevice, 2, {});
    EXPECT_FALSE(matcher_.IsExtensionLine(kZsDevice));
    {
        auto slots = qv::DeviceSlotFile::Open(folder_.path(), qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Update);
        ASSERT_TRUE(slots);
        ASSERT_TRUE(slots->WriteByte(2, qv::SlotField::ExtensionLines, 0, '+'));
    }
    EXPECT_TRUE(matcher_.IsExtensionLine(kZsDevice));
    EXPECT_FALSE(matcher_.IsExtensionLine("KOLVEN_ZS000999"));
    EXPECT_FALSE(matcher_.IsExtensionLine(kZmDevice));  // no ZM file at all: false at once

    Add({"CO9", "201", "42", "", 0, 0}, clock_.now);
    MatchResult result;
    matcher_.MatchCallData(Recording(kZsDevice, 1, "201"), true, result);
    EXPECT_EQ(result.extensions, std::vector<std::string>{"201"});
    EXPECT_EQ(result.number, "42");
    EXPECT_EQ(clock_.sleeps, 0);
}

TEST_F(CallMatcherTest, ZmSlotIsReadAtItsOwnOffset) {
    qvtest::InstallRecorder(folder_.path(), kZmDevice, 24, {});
    auto slots = qv::DeviceSlotFile::Open(folder_.path(), qv::SlotFileKind::ZM, qv::DeviceSlotFile::Access::Update);
    ASSERT_TRUE(slots);
    ASSERT_TRUE(slots->WriteByte(24, qv::SlotField::ExtensionLines, 0, '+'));
    EXPECT_TRUE(matcher_.IsExtensionLine(kZmDevice));
    EXPECT_EQ(qv::test::ReadFileBytes(folder_.path() / "ZM").at(24 * 501 + 98), '+');
}

TEST_F(CallMatcherTest, NetworkTakesTheOlderOfTwoRecordersEntries) {
    const std::string start = "05.03.2024 09 15 00";
    lists_.PutNetworkCall({start, "KOLVEN_ZW000009", "03", "201   ", "34567  ", "1"});
    lists_.PutNetworkCall({start, kZwnDevice, "03", "202", "999", "0"});
    lists_.PutNetworkCall({start, kZwnDevice, "04", "203", "888", "0"});
    MatchResult first;
    matcher_.MatchNetwork(Recording(kZwnDevice, 3, "IP3"), first);
    EXPECT_EQ(first.extensions, std::vector<std::string>{"201"});
    EXPECT_EQ(first.number, "incoming");
    EXPECT_EQ(first.callerId, "34567");
    MatchResult second;
    matcher_.MatchNetwork(Recording(kZwnDevice, 3, "IP3"), second);
    EXPECT_EQ(second.extensions, std::vector<std::string>{"202"});
    EXPECT_EQ(second.number, "999");
    EXPECT_EQ(second.callerId, "");
    MatchResult none;
    matcher_.MatchNetwork(Recording(kZwnDevice, 3, "IP3"), none);
    EXPECT_TRUE(none.extensions.empty());
    lists_.Locked([](SharedNumberLists::Groups& g) { EXPECT_EQ(g.ipCalls.size(), 1u); });
}

TEST_F(CallMatcherTest, DChannelNewestOfTheTripleWinsAndAllGo) {
    lists_.AddDChannel({7, "101", "111", kZsDevice});
    lists_.AddDChannel({7, "102", "222", kZsDevice});
    lists_.AddDChannel({7, "900", "999", "KOLVEN_ZS000124"});
    lists_.AddDChannel({8, "104", "444", kZsDevice});
    lists_.AddDChannel({7, "103", "333", kZsDevice});
    MatchResult result;
    matcher_.MatchDChannel(Recording(kZsDevice, 7, "CO7"), result);
    EXPECT_EQ(result.extensions, std::vector<std::string>{"103"});
    EXPECT_EQ(result.number, "333");
    EXPECT_EQ(result.callerId, "");
    lists_.Locked([](SharedNumberLists::Groups& g) {
        ASSERT_EQ(g.dchannel.size(), 2u);
        EXPECT_EQ(g.dchannel[0].deviceId, "KOLVEN_ZS000124");
        EXPECT_EQ(g.dchannel[1].line, 8);
    });
    MatchResult single;
    matcher_.MatchDChannel(Recording(kZsDevice, 8, "CO8"), single);
    EXPECT_EQ(single.number, "444");
}

TEST_F(CallMatcherTest, DeviceNumberIncomingGivesCallerIdOnly) {
    lists_.PutDeviceNumber({kZmDevice, "3", "4951234567", 1});
    lists_.PutDeviceNumber({kZmDevice, "2", "987", 0});
    MatchResult incoming;
    matcher_.MatchDeviceNumber(Recording(kZmDevice, 3, "L3"), incoming);
    EXPECT_EQ(incoming.callerId, "4951234567");
    EXPECT_EQ(incoming.number, "");
    EXPECT_TRUE(incoming.extensions.empty());
    MatchResult dialled;
    matcher_.MatchDeviceNumber(Recording(kZmDevice, 2, "L2"), dialled);
    EXPECT_EQ(dialled.number, "987");
    EXPECT_EQ(dialled.callerId, "");
    lists_.Locked([](SharedNumberLists::Groups& g) { EXPECT_TRUE(g.zmNumbers.empty()); });
}

TEST_F(CallMatcherTest, DeviceNumbersOfAnOutageGoToTheRecordingsTheyWereWrittenIn) {
    // Three recordings of line 3 handed over while the manager was away and
    // matched at its start in another order; each gets the numbers written
    // within its own call, the newest of them (the dialled digits grow).
    auto at = [](int h, int m, int sec, int ms = 0) {
        return static_cast<std::int64_t>(ToTime(qvtest::Start(5, 3, 2024, h, m, sec))) * 1000 + ms;
    };
    auto recording = [&](int m, int sec, int seconds, int line = 3) {
        RecordingFacts facts = Recording(kZmDevice, line, "L3");
        facts.name.start = qvtest::Start(5, 3, 2024, 9, m, sec);
        facts.rawName = facts.name.Format();
        facts.zm = true;
        facts.fileSize = 44 + static_cast<std::uint64_t>(seconds) * 8000;
        facts.handedOverMs = at(9, m, sec) + seconds * 1000 + 300;
        return facts;
    };
    auto put = [&](const std::string& number, bool incoming, std::int64_t written, const std::string& line = "3") {
        ZmNumberEntry e{kZmDevice, line, number, static_cast<std::uint8_t>(incoming ? 1 : 0)};
        e.writtenMs = written;
        lists_.PutDeviceNumber(e);
    };
    put("", false, at(9, 15, 3, 500));              // first call: outgoing, recognised
    put("8", false, at(9, 15, 5));                  // its digits
    put("84", false, at(9, 15, 6));
    put("8495", false, at(9, 15, 7));
    put("4951234567", true, at(9, 15, 59, 400));    // second call: the caller, just before it starts
    put("77", false, at(9, 15, 10), "2");           // another line's
    put("555", false, at(9, 18, 30));               // after the last call: for a later one
    MatchResult third, first, second;
    matcher_.MatchDeviceNumber(recording(17, 0, 10), third);  // a call without a number of its own
    matcher_.MatchDeviceNumber(recording(15, 0, 20), first);
    matcher_.MatchDeviceNumber(recording(16, 0, 30), second);
    EXPECT_EQ(first.number, "8495");
    EXPECT_EQ(first.callerId, "");
    EXPECT_EQ(second.callerId, "4951234567");
    EXPECT_EQ(second.number, "");
    EXPECT_EQ(third.number, "");
    EXPECT_EQ(third.callerId, "");
    std::vector<std::string> left;
    lists_.Locked([&](SharedNumberLists::Groups& g) {
        for (const ZmNumberEntry& e : g.zmNumbers) left.push_back(e.line + ":" + e.number);
    });
    EXPECT_EQ(left, (std::vector<std::string>{"2:77", "3:555"}));
}

TEST_F(CallMatcherTest, DChannelEntriesOfAnOutageGoToTheRecordingsTheyWereWrittenFor) {
    // Two calls on line 1 of a ZSX, 19 s apart, stored after an outage, the
    // later one first: each gets its own SETUP's numbers (the decoder's
    // repeated reports of a SETUP go with it).
    auto at = [](int m, int sec, int ms = 0) {
        return static_cast<std::int64_t>(ToTime(qvtest::Start(5, 3, 2024, 9, m, sec))) * 1000 + ms;
    };
    auto recording = [&](int m, int sec, int seconds) {
        RecordingFacts facts = Recording(kZsDevice, 1, "CO1");
        facts.name.start = qvtest::Start(5, 3, 2024, 9, m, sec);
        facts.rawName = facts.name.Format();
        facts.fileSize = 46 + static_cast<std::uint64_t>(seconds) * 16000;
        facts.handedOverMs = at(m, sec) + seconds * 1000 + 300;
        return facts;
    };
    auto add = [&](const std::string& ext, const std::string& number, std::int64_t written, int line = 1) {
        DChannelEntry e{line, ext, number, kZsDevice};
        e.writtenMs = written;
        lists_.AddDChannel(e);
    };
    for (int report = 0; report < 3; ++report) add("2201", "4951234567", at(15, 2, 500 + report));
    add("9", "9", at(15, 5), 2);  // another line's
    for (int report = 0; report < 3; ++report) add("310", "84953334455", at(15, 22, report));
    MatchResult later, earlier;
    matcher_.MatchDChannel(recording(15, 22, 8), later);
    matcher_.MatchDChannel(recording(15, 2, 8), earlier);
    EXPECT_EQ(later.number, "84953334455");
    EXPECT_EQ(later.extensions, std::vector<std::string>{"310"});
    EXPECT_EQ(earlier.number, "4951234567");
    EXPECT_EQ(earlier.extensions, std::vector<std::string>{"2201"});
    std::vector<int> left;
    lists_.Locked([&](SharedNumberLists::Groups& g) {
        for (const DChannelEntry& e : g.dchannel) left.push_back(e.line);
    });
    EXPECT_EQ(left, std::vector<int>{2});
}

TEST_F(CallMatcherTest, MatchPicksTheMatcherAndTheLogSwitch) {
    Settings settings;
    settings.data.logging = 1;
    lists_.PutDeviceNumber({kZmDevice, "1", "55", 0});
    EXPECT_EQ(matcher_.Match(MatcherKind::DeviceNumber, Recording(kZmDevice, 1, "L1"), settings).number, "55");
    const MatchResult none = matcher_.Match(MatcherKind::CallData, Recording(kZsDevice, 1, "CO1"), settings);
    EXPECT_TRUE(none.noMatchLogged);
    EXPECT_TRUE(matcher_.Match(MatcherKind::None, Recording(kZsDevice, 1, "CO1"), settings).extensions.empty());
}

}  // namespace
}  // namespace qvmanager
