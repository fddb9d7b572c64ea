// The billing import on real Calls.dbf files written by shapelib's tools and
// a real SwitchPoll01.log, its thread running against real lists.
#include "manager/numbers/tolvamir_th.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "platform/fs/file_ops.h"
#include "tests/manager/numbers/calls_dbf_fixture.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvmanager {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::test::ReadFileBytes;
using qv::test::WaitUntil;
using qv::test::WriteFileBytes;
using qvtest::AddBillingCall;
using qvtest::NumberedCall;

class BillingImport : public ::testing::Test {
protected:
    fs::path Calls() const { return billing_ / "Calls.dbf"; }
    // A table of calls 1..n built beside the folder (to be moved in at once).
    fs::path Built(int n, const std::string& name = "built.dbf") {
        const fs::path file = folder_.path() / name;
        fs::remove(file);
        qvtest::CreateCallsDbf(file);
        for (int i = 1; i <= n; ++i) AddBillingCall(file, NumberedCall(i));
        return file;
    }
    void Start() {
        import_ = std::make_unique<TolvamirTh>(billing_, lists_, log_, 50ms);
        ASSERT_TRUE(WaitUntil([&] { return import_->passes() >= 2; }, 10s));
    }
    // Waits for the import to have looked at the folder again after a change.
    void Settle() {
        const int seen = import_->passes();
        ASSERT_TRUE(WaitUntil([&] { return import_->passes() >= seen + 3; }, 10s));
    }
    std::vector<CallDataEntry> Pending() {
        std::vector<CallDataEntry> all;
        lists_.Locked([&](SharedNumberLists::Groups& g) { all.assign(g.callData.begin(), g.callData.end()); });
        return all;
    }
    std::vector<std::string> PendingExts() {
        std::vector<std::string> exts;
        for (const CallDataEntry& e : Pending()) exts.push_back(e.ext);
        return exts;
    }
    std::string Log() const { return ReadFileBytes(log_.path()); }

    qv::test::TempFolder folder_{"qvbilling"};
    fs::path billing_ = folder_.path() / "Tolvamir";
    SharedNumberLists lists_;
    ManagerLog log_{folder_.path()};
    std::unique_ptr<TolvamirTh> import_;

    void SetUp() override { fs::create_directories(billing_); }
};

TEST_F(BillingImport, NothingAtStartThenNewRecordsNewestFirstAndNeverAgain) {
    fs::copy_file(Built(100), Calls());
    Start();
    Settle();
    EXPECT_TRUE(Pending().empty());
    EXPECT_NE(Log().find(" Старт TolvamirTh \n"), std::string::npos);

    // Two records appended by dbfadd to a copy, which then replaces the table in one step.
    const fs::path copy = folder_.path() / "calls-new.dbf";
    fs::copy_file(Calls(), copy);
    AddBillingCall(copy, NumberedCall(101));
    qvtest::BillingCall incoming = NumberedCall(102);
    incoming.incoming = true;
    incoming.ext = "1234567";  // seven characters: the import keeps six
    AddBillingCall(copy, incoming);
    fs::rename(copy, Calls());
    ASSERT_TRUE(WaitUntil([&] { return Pending().size() == 2; }, 10s)) << Log();
    Settle();
    const auto pending = Pending();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].ext, "123456");
    EXPECT_EQ(pending[0].co, "CO4");
    EXPECT_EQ(pending[0].number, "4950001102");
    EXPECT_EQ(pending[0].callerId, "81102");
    EXPECT_EQ(pending[0].incoming, 1);
    EXPECT_EQ(pending[1].ext, "301");
    EXPECT_EQ(pending[1].incoming, 0);

    // A change that adds nothing publishes nothing.
    fs::last_write_time(Calls(), fs::last_write_time(Calls()) + 2s);
    Settle();
    EXPECT_EQ(Pending().size(), 2u);
}

TEST_F(BillingImport, TwelveNewRecordsAtOnceGiveTheTenNewest) {
    fs::copy_file(Built(3), Calls());
    Start();
    fs::rename(Built(15), Calls());
    ASSERT_TRUE(WaitUntil([&] { return Pending().size() == 10; }, 10s)) << Log();
    Settle();
    std::vector<std::string> expected;
    for (int i = 15; i >= 6; --i) expected.push_back(std::to_string(200 + i));
    EXPECT_EQ(PendingExts(), expected);
}

TEST_F(BillingImport, DeletedRecordsAreSkippedAndAHalfWrittenOneWaitsUntilComplete) {
    fs::copy_file(Built(5), Calls());
    Start();

    // Records 6 to 8; 7 marked deleted; 8 counted by the header but only half there.
    const fs::path next = Built(8);
    std::string bytes = ReadFileBytes(next);
    const std::size_t headerLength = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
    bytes[headerLength + 6 * 150] = '*';
    const std::string whole = bytes;
    bytes.resize(headerLength + 7 * 150 + 75);
    WriteFileBytes(billing_ / "calls.tmp", bytes);
    fs::rename(billing_ / "calls.tmp", Calls());
    ASSERT_TRUE(WaitUntil([&] { return Pending().size() == 1; }, 10s)) << Log();
    Settle();
    EXPECT_EQ(PendingExts(), std::vector<std::string>{"206"});

    WriteFileBytes(billing_ / "calls.tmp", whole);
    fs::rename(billing_ / "calls.tmp", Calls());
    ASSERT_TRUE(WaitUntil([&] { return Pending().size() == 2; }, 10s)) << Log();
    Settle();
    EXPECT_EQ(PendingExts(), (std::vector<std::string>{"206", "208"}));
}

TEST_F(BillingImport, ATableOfAnotherRecordLengthIsLoggedOnceAndNotRead) {
    Start();
    const fs::path other = folder_.path() / "other.dbf";
    ASSERT_EQ(qvtest::RunTool({"dbfcreate", other.string(), "-s", "CO", "6", "-s", "EXT", "7"}), 0);
    ASSERT_EQ(qvtest::RunTool({"dbfadd", other.string(), "CO1", "201"}), 0);
    fs::copy_file(other, Calls());
    ASSERT_TRUE(WaitUntil([&] { return Log().find("длина записи 14 вместо 150") != std::string::npos; }, 10s)) << Log();
    ASSERT_EQ(qvtest::RunTool({"dbfadd", Calls().string(), "CO1", "202"}), 0);
    Settle();
    EXPECT_TRUE(Pending().empty());
    const std::string log = Log();
    EXPECT_EQ(log.find("длина записи"), log.rfind("длина записи"));
}

TEST_F(BillingImport, NamesAnyCaseAndTheCollectorLogTail) {
    // Already there at start: not published.
    WriteFileBytes(billing_ / "SWITCHPOLL01.LOG", "old,call\r\n");
    fs::copy_file(Built(2), billing_ / "CALLS.DBF");
    Start();
    Settle();
    EXPECT_TRUE(Pending().empty());

    AddBillingCall(billing_ / "CALLS.DBF", NumberedCall(3));
    ASSERT_TRUE(WaitUntil([&] { return Pending().size() == 1; }, 10s)) << Log();
    EXPECT_EQ(Pending()[0].ext, "203");

    // 20 commas: CO follows the 16th from the end, EXT the 19th.
    std::string line;
    for (int f = 0; f <= 20; ++f) {
        if (f) line += ',';
        line += f == 5 ? " ГТС5 " : f == 2 ? "214" : "f" + std::to_string(f);
    }
    ASSERT_TRUE(qv::platform::AppendToFile(billing_ / "SWITCHPOLL01.LOG", qv::Utf8ToCp1251(line)));
    ASSERT_TRUE(WaitUntil([&] { return Pending().size() == 2; }, 10s)) << Log();
    const CallDataEntry call = Pending()[1];
    EXPECT_EQ(call.co, "ГТС5");
    EXPECT_EQ(call.ext, "214");
    EXPECT_EQ(call.number, "");
    EXPECT_EQ(call.callerId, "");
    EXPECT_EQ(call.incoming, 0);
    EXPECT_NE(Log().find(" ГТС5 214  \n"), std::string::npos) << Log();
}

TEST(SwitchPollTail, CommasCountedFromTheEnd) {
    EXPECT_EQ(ParseSwitchPollTail("a,b,c").co, "");
    std::string tail;
    for (int f = 0; f <= 18; ++f) tail += (f ? "," : "") + std::string(f == 3 ? "CO9" : "x");
    const SwitchPollCall call = ParseSwitchPollTail(tail);  // 18 commas: CO, no EXT
    EXPECT_EQ(call.co, "CO9");
    EXPECT_EQ(call.ext, "");
    EXPECT_EQ(ParseSwitchPollTail(std::string(",") + std::string(15, ',')).co, "");  // the first byte is not counted
}

}  // namespace
}  // namespace qvmanager
