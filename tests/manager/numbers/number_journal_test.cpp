// The journal of the pending numbers on real files: what the lists hold
// survives an object dropped without any shutdown (as a SIGKILL leaves it),
// a taken entry never comes back for another recording, expired entries
// are dropped at load on the wall clock, and a damaged journal is reported
// and ignored. The device number import, restarted on a file it had read
// before the "kill", does not put its entry twice.
#include "manager/numbers/number_journal.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "common/call_info_file.h"
#include "common/number_event_file.h"
#include "manager/numbers/call_matcher.h"
#include "manager/numbers/ip_number_th.h"
#include "platform/fs/file_ops.h"
#include "tests/manager/fixtures.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvmanager {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::platform::ManualClock;
using qvtest::kZmDevice;
using qvtest::kZsDevice;
using qvtest::kZwnDevice;

constexpr std::time_t kWallStart = 1700000000;
const std::string kStart = "05.03.2024 09 15 00";

RecordingFacts Recording(const std::string& rawName, const std::string& device, int line) {
    RecordingFacts facts;
    facts.rawName = rawName;
    facts.name.state = '0';
    facts.name.start = qvtest::Start(5, 3, 2024, 9, 15, 0);
    facts.name.deviceId = device;
    facts.name.line = std::to_string(line);
    facts.line = qv::TwoCharacterLine(facts.name.line);
    facts.kind = qv::ParseDeviceId(device)->kind;
    return facts;
}

SharedNumberLists::Groups Snapshot(SharedNumberLists& lists) {
    SharedNumberLists::Groups copy;
    lists.Locked([&](SharedNumberLists::Groups& g) { copy = g; });
    return copy;
}

// One manager's lists on the journal of a shared folder; `waiting` lists
// the recordings still in TempData when it starts.
struct Manager {
    Manager(const fs::path& folder, ManualClock& clock, std::set<std::string> waiting = {})
        : lists(std::chrono::milliseconds(5000), &clock), log(folder), matcher(lists, log, folder, &clock) {
        loaded = lists.UseJournal(
            folder / std::string(kNumberJournalName), false,
            [waiting](const std::string& rawName) { return waiting.count(rawName) > 0; }, &log);
    }
    SharedNumberLists lists;
    ManagerLog log;
    CallMatcher matcher;
    SharedNumberLists::JournalLoad loaded;
};

class NumberJournal : public ::testing::Test {
protected:
    fs::path JournalFile() const { return folder_.path() / std::string(kNumberJournalName); }
    // Drops a manager as SIGKILL does: the journal stays as it was before,
    // whatever the objects would do on their way out.
    void Kill(std::unique_ptr<Manager>& manager) {
        const std::string onDisk = qv::test::ReadFileBytes(JournalFile());
        manager.reset();
        ASSERT_TRUE(qv::platform::WriteFileAtomically(JournalFile(), onDisk));
    }

    qv::test::TempFolder folder_{"qvjournal"};
    ManualClock clock_{ManualClock::SleepMode::Advances, 1000000, kWallStart};
};

TEST_F(NumberJournal, EntriesSurviveAManagerDroppedWithoutShutdown) {
    {
        auto first = std::make_unique<Manager>(folder_.path(), clock_);
        EXPECT_FALSE(first->loaded.read) << "no journal yet";
        first->lists.AddDChannel({7, "101", "4951234567", kZsDevice});
        DChannelEntry timed{8, "102", "222", kZsDevice};
        timed.writtenMs = 1710666912345;  // the file times go with the entries
        first->lists.AddDChannel(timed);
        first->lists.PutNetworkCall({kStart, kZwnDevice, "01", "201", "305", "0"});
        clock_.Advance(5000);
        first->lists.PutDeviceNumber({kZmDevice, "2", "2201", 0});
        ZmNumberEntry timedNumber{kZmDevice, "3", "4957654321", 1};
        timedNumber.writtenMs = 1710666923456;
        first->lists.PutDeviceNumber(timedNumber);
        first->lists.AddCallDataBilling({"CO1", "", "", "", 0});  // not a file-borne entry
        Kill(first);
    }
    // A new process, its monotonic clock with another origin, a minute later.
    ManualClock later(ManualClock::SleepMode::Advances, 50, kWallStart + 65);
    Manager second(folder_.path(), later);
    EXPECT_TRUE(second.loaded.read);
    EXPECT_EQ(second.loaded.problem, "");
    EXPECT_EQ(second.loaded.entries, 5u);
    const SharedNumberLists::Groups g = Snapshot(second.lists);
    ASSERT_EQ(g.dchannel.size(), 2u);
    EXPECT_EQ(g.dchannel[0].line, 7);
    EXPECT_EQ(g.dchannel[0].ext, "101");
    EXPECT_EQ(g.dchannel[0].number, "4951234567");
    EXPECT_EQ(g.dchannel[0].deviceId, kZsDevice);
    EXPECT_EQ(g.dchannel[1].ext, "102");
    EXPECT_EQ(g.dchannel[0].writtenMs, 0);
    EXPECT_EQ(g.dchannel[1].writtenMs, 1710666912345);
    ASSERT_EQ(g.ipCalls.size(), 1u);
    EXPECT_EQ(g.ipCalls[0].startText, kStart);
    EXPECT_EQ(g.ipCalls[0].numberA, "201");
    EXPECT_EQ(g.ipCalls[0].numberB, "305");
    EXPECT_EQ(g.ipCalls[0].direction, "0");
    // Put 5 s before the last write, read 60 s of wall clock after it: 65 s old on the new clock.
    EXPECT_EQ(later.NowMs() - g.ipCalls[0].putMs, 65000);
    ASSERT_EQ(g.zmNumbers.size(), 2u);
    EXPECT_EQ(g.zmNumbers[0].number, "2201");
    EXPECT_EQ(g.zmNumbers[1].incoming, 1);
    EXPECT_EQ(g.zmNumbers[1].writtenMs, 1710666923456);
    EXPECT_TRUE(g.callData.empty()) << "call data are not journaled";

    // The restored entries are matched as before.
    MatchResult ip;
    second.matcher.MatchNetwork(Recording("0rec1", kZwnDevice, 1), ip);
    EXPECT_EQ(ip.extensions, std::vector<std::string>{"201"});
    EXPECT_EQ(ip.number, "305");
    MatchResult zs;
    second.matcher.MatchDChannel(Recording("0rec2", kZsDevice, 7), zs);
    EXPECT_EQ(zs.number, "4951234567");
}

TEST_F(NumberJournal, ATakenEntryComesBackOnlyForItsOwnRecording) {
    {
        auto first = std::make_unique<Manager>(folder_.path(), clock_);
        first->lists.PutDeviceNumber({kZmDevice, "2", "2201", 0});
        first->lists.AddDChannel({7, "101", "111", kZsDevice});
        first->lists.PutNetworkCall({kStart, kZwnDevice, "01", "201", "305", "1"});
        MatchResult zm, zs, ip;
        first->matcher.MatchDeviceNumber(Recording("0stored", kZmDevice, 2), zm);
        first->matcher.MatchDChannel(Recording("0waiting", kZsDevice, 7), zs);
        first->matcher.MatchNetwork(Recording("0waiting2", kZwnDevice, 1), ip);
        EXPECT_EQ(zm.number, "2201");
        EXPECT_EQ(zs.number, "111");
        EXPECT_EQ(ip.callerId, "305");
        Kill(first);  // before any of them was done
    }
    // "0stored" reached its day folder before the kill (no longer in TempData);
    // the other two still wait.
    Manager second(folder_.path(), clock_, {"0waiting", "0waiting2"});
    EXPECT_EQ(second.loaded.entries, 0u);
    EXPECT_EQ(second.loaded.held, 2u);
    const SharedNumberLists::Groups g = Snapshot(second.lists);
    EXPECT_TRUE(g.zmNumbers.empty()) << "a number used by a stored recording came back";
    EXPECT_TRUE(g.dchannel.empty());
    EXPECT_TRUE(g.ipCalls.empty());

    // Another recording of the same lines gets nothing; the waiting ones get their own.
    MatchResult other;
    second.matcher.MatchDChannel(Recording("0other", kZsDevice, 7), other);
    EXPECT_EQ(other.number, "");
    second.matcher.MatchDeviceNumber(Recording("0other2", kZmDevice, 2), other);
    EXPECT_EQ(other.number, "");
    MatchResult again, again2;
    second.matcher.MatchDChannel(Recording("0waiting", kZsDevice, 7), again);
    EXPECT_EQ(again.extensions, std::vector<std::string>{"101"});
    EXPECT_EQ(again.number, "111");
    second.matcher.MatchNetwork(Recording("0waiting2", kZwnDevice, 1), again2);
    EXPECT_EQ(again2.number, "incoming");
    EXPECT_EQ(again2.callerId, "305");

    // Done with them: a third manager, even with the files still there, has nothing.
    second.matcher.RecordingDone("0waiting");
    second.matcher.RecordingDone("0waiting2");
    second.lists.AddDChannel({9, "x", "y", kZsDevice});  // any later change writes the release too
    Manager third(folder_.path(), clock_, {"0waiting", "0waiting2"});
    EXPECT_EQ(third.loaded.held, 0u);
    EXPECT_EQ(third.loaded.entries, 1u);
}

TEST_F(NumberJournal, ExpiredEntriesAreDroppedAtLoad) {
    {
        Manager first(folder_.path(), clock_);
        first.lists.PutDeviceNumber({kZmDevice, "1", "old", 0});
        first.lists.AddDChannel({1, "e", "old", kZsDevice});
        clock_.Advance(kMaxWaitingAgeMs - 3600 * 1000);
        first.lists.PutDeviceNumber({kZmDevice, "2", "young", 0});
        first.lists.PutNetworkCall({kStart, kZwnDevice, "01", "a", "b", "0"});
    }
    // Two hours of wall clock later the first two are more than a day old.
    ManualClock later(ManualClock::SleepMode::Advances, 7, kWallStart + kMaxWaitingAgeMs / 1000 - 3600 + 7200);
    Manager second(folder_.path(), later);
    const SharedNumberLists::Groups g = Snapshot(second.lists);
    ASSERT_EQ(g.zmNumbers.size(), 1u);
    EXPECT_EQ(g.zmNumbers[0].number, "young");
    EXPECT_TRUE(g.dchannel.empty());
    EXPECT_EQ(g.ipCalls.size(), 1u);
    EXPECT_EQ(second.loaded.entries, 2u);
}

TEST_F(NumberJournal, ADamagedJournalIsReportedIgnoredAndReplaced) {
    std::string good;
    {
        Manager first(folder_.path(), clock_);
        first.lists.PutDeviceNumber({kZmDevice, "1", "2201", 0});
        first.lists.AddDChannel({1, "e", "n", kZsDevice});
        good = qv::test::ReadFileBytes(JournalFile());
    }
    ASSERT_GT(good.size(), 40u);
    struct Case {
        const char* name;
        std::string bytes;
        const char* why;
    };
    std::string flipped = good;
    flipped[30] = static_cast<char>(flipped[30] ^ 0x20);
    const std::vector<Case> cases = {
        {"empty", "", "truncated"},
        {"header only", good.substr(0, 12), "truncated"},
        {"cut short", good.substr(0, good.size() - 3), "checksum"},
        {"one bit changed", flipped, "checksum"},
        {"not a journal", std::string(100, 'x'), "not a journal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(qv::platform::WriteFileAtomically(JournalFile(), c.bytes));
        Manager next(folder_.path(), clock_);
        EXPECT_FALSE(next.loaded.read);
        EXPECT_NE(next.loaded.problem.find(c.why), std::string::npos) << next.loaded.problem;
        EXPECT_EQ(next.loaded.entries, 0u);
        const SharedNumberLists::Groups g = Snapshot(next.lists);
        EXPECT_TRUE(g.zmNumbers.empty() && g.dchannel.empty());
        // The lists work on and write a sound journal again.
        next.lists.PutDeviceNumber({kZmDevice, "4", "55", 0});
        EXPECT_TRUE(OpenJournal(qv::test::ReadFileBytes(JournalFile()), 0, 0));
    }
}

TEST(NumberJournalCodec, AJournalOfTheFormerVersionIsReadWithoutFileTimes) {
    // Version 1, as the manager before file times wrote it: one D-channel
    // entry and one device number, their file times not in it.
    std::string bytes = "QVPN";
    auto u8 = [&](std::uint8_t v) { bytes.push_back(static_cast<char>(v)); };
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto i64 = [&](std::int64_t v) {
        for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
    };
    auto str = [&](const std::string& t) {
        u32(static_cast<std::uint32_t>(t.size()));
        bytes += t;
    };
    u8(1);
    i64(100), i64(5000);                                        // the writer's clocks
    u32(1), u32(7), i64(90), str("2201"), str("4951234567"), str(kZsDevice);  // D-channel
    u32(0);                                                     // network calls
    u32(1), i64(95), str(kZmDevice), str("2"), str("84957776655"), u8(0);     // device numbers
    u32(0), u32(0);                                             // held, imported files
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    i64(static_cast<std::int64_t>(hash));
    auto opened = OpenJournal(bytes, 100, 5000);
    ASSERT_TRUE(opened) << opened.error().message;
    ASSERT_EQ(opened->pending.dchannel.size(), 1u);
    EXPECT_EQ(opened->pending.dchannel[0].number, "4951234567");
    EXPECT_EQ(opened->pending.dchannel[0].writtenMs, 0);
    ASSERT_EQ(opened->pending.zmNumbers.size(), 1u);
    EXPECT_EQ(opened->pending.zmNumbers[0].number, "84957776655");
    EXPECT_EQ(opened->pending.zmNumbers[0].writtenMs, 0);
}

TEST(NumberJournalCodec, EveryTruncationAndEveryByteChangeIsRefused) {
    SharedNumberLists::Groups pending;
    pending.dchannel.push_back({3, "ext", "num", kZsDevice, 10});
    pending.ipCalls.push_back({kStart, kZwnDevice, "01", "a", std::string("b\0\n\xff", 4), "1", 20});
    pending.zmNumbers.push_back({kZmDevice, "2", "2201", 1, 30});
    HeldEntries held;
    held["0rec"].zmNumbers.push_back({kZmDevice, "1", "9", 0, 40});
    const std::string sealed = SealJournal(EncodeJournalBody(pending, held, {"/a\n1:2:3:4"}), 100, 5000);

    auto opened = OpenJournal(sealed, 100, 5000);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(opened->pending.ipCalls.at(0).numberB, std::string("b\0\n\xff", 4));
    EXPECT_EQ(opened->pending.zmNumbers.at(0).putMs, 30);
    EXPECT_EQ(opened->held.at("0rec").zmNumbers.at(0).number, "9");
    EXPECT_EQ(opened->importedFiles, std::vector<std::string>{"/a\n1:2:3:4"});
    for (std::size_t n = 0; n < sealed.size(); ++n)
        EXPECT_FALSE(OpenJournal(sealed.substr(0, n), 100, 5000)) << "cut at " << n;
    for (std::size_t at = 0; at < sealed.size(); ++at) {
        std::string changed = sealed;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_FALSE(OpenJournal(changed, 100, 5000)) << "byte " << at;
    }
}

TEST_F(NumberJournal, ANumberFileReadBeforeTheKillIsNotPutAgain) {
    const fs::path service = folder_.path() / "QVService";
    fs::create_directories(service);
    const std::string name = qv::NumberEventFileName(qv::NumberEventKind::Number, kZmDevice, 2, 7);
    ASSERT_TRUE(qv::platform::WriteFileAtomically(service / name, qv::NumberFileContent("2201", false)));
    const auto token = FileToken(service / name);
    ASSERT_TRUE(token);
    {
        // The killed manager had put the file's number and a mover had taken
        // it; the kill came before the import deleted the file.
        auto first = std::make_unique<Manager>(folder_.path(), clock_);
        first->lists.PutDeviceNumber({kZmDevice, "2", "2201", 0}, *token);
        MatchResult taken;
        first->matcher.MatchDeviceNumber(Recording("0stored", kZmDevice, 2), taken);
        EXPECT_EQ(taken.number, "2201");
        Kill(first);
    }
    Manager second(folder_.path(), clock_);  // "0stored" is stored
    EXPECT_TRUE(second.lists.AlreadyImported(*token));
    {
        IpNumberTh import(service, second.lists, second.log, 50ms);
        EXPECT_FALSE(fs::exists(service / name)) << "the first sweep deletes it";
    }
    EXPECT_TRUE(Snapshot(second.lists).zmNumbers.empty()) << "the number of a stored recording was put again";
    EXPECT_FALSE(second.lists.AlreadyImported(*token));

    // A new file of the same name (another identity) is a new number.
    ASSERT_TRUE(qv::platform::WriteFileAtomically(service / name, qv::NumberFileContent("2202", false)));
    {
        IpNumberTh import(service, second.lists, second.log, 50ms);
    }
    const SharedNumberLists::Groups g = Snapshot(second.lists);
    ASSERT_EQ(g.zmNumbers.size(), 1u);
    EXPECT_EQ(g.zmNumbers[0].number, "2202");
}

TEST_F(NumberJournal, AFileWhoseTokenTheJournalHoldsButWhichChangedIsImported) {
    const fs::path service = folder_.path() / "QVService";
    fs::create_directories(service);
    const fs::path file = service / qv::NumberEventFileName(qv::NumberEventKind::Number, kZmDevice, 1, 3);
    ASSERT_TRUE(qv::platform::WriteFileAtomically(file, qv::NumberFileContent("1", false)));
    const std::string token = FileToken(file).value();
    {
        Manager first(folder_.path(), clock_);
        first.lists.PutDeviceNumber({kZmDevice, "1", "1", 0}, token);
    }
    ASSERT_TRUE(qv::platform::WriteFileAtomically(file, qv::NumberFileContent("12345", false)));
    Manager second(folder_.path(), clock_);
    EXPECT_FALSE(second.lists.AlreadyImported(token)) << "the token of a changed file is dropped at load";
}

}  // namespace
}  // namespace qvmanager
