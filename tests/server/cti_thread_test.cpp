// CtiThread on a real folder: event files written as the CTI helper writes
// them (temporary name, then rename), pushes to a fake console on loopback.
#include "server/console/cti_thread.h"

#include <gtest/gtest.h>

#include "common/protocol_field.h"
#include "platform/fs/file_ops.h"
#include "server/console/cti_call_list.h"
#include "tests/server/server_fixture.h"
#include "tests/support/proc_view.h"

namespace qvhttp::test {
namespace {

using qv::test::FakeConsole;
using qv::test::WaitUntil;
using Kind = qv::CtiEventKind;

// The four fields of a CtiCallPush body.
struct CtiPush {
    std::string line, other, number, incoming;
    bool operator==(const CtiPush&) const = default;
};
std::ostream& operator<<(std::ostream& os, const CtiPush& p) {
    return os << "{" << p.line << ", " << p.other << ", " << p.number << ", " << p.incoming << "}";
}

CtiPush Decode(const std::string& body) {
    return {qv::FieldText(body.substr(0, 30)), qv::FieldText(body.substr(30, 40)), qv::FieldText(body.substr(70, 40)),
            qv::FieldText(body.substr(110, 2))};
}

class CtiThreadTest : public ServerStateTest {
protected:
    void SetUp() override { State().registry.RegisterConsole("127.0.0.2", "admin"); }

    void Write(Kind kind, const qv::CtiEventFields& fields) {
        const fs::path file = State().httpFolder / qv::CtiEventFileName(kind, counter_++);
        ASSERT_TRUE(qv::platform::WriteFileAtomically(file, qv::BuildCtiEventFile(fields)));
    }
    std::vector<CtiPush> Pushes(FakeConsole& console) {
        std::vector<CtiPush> out;
        for (const auto& m : console.Messages()) {
            EXPECT_EQ(m.code, 'c');
            out.push_back(Decode(m.body));
        }
        return out;
    }
    bool NoEventFiles() {
        for (const auto& e : fs::directory_iterator(State().httpFolder))
            if (CtiEventFileKind(e.path().filename().string())) return false;
        return true;
    }
    std::vector<CtiCall> Calls() {
        std::lock_guard lock(State().ctiListLock);
        return State().ctiCalls;
    }

    std::uint32_t counter_ = 0;
};

TEST_F(CtiThreadTest, EventFilesBecomePushesTheCallListAndTheWebLine) {
    FakeConsole console("127.0.0.2", pushPort());
    State().webLines.push_back({"KOLVEN_ZS000123", 1, "Sales", "", "", 0});
    auto cti = CtiThread::Start(State());

    // A line with an outgoing extension.
    Write(Kind::Call, {"COSales", "c1", "", "5551234"});
    Write(Kind::Call, {"EXT0101", "c1", "", ""});
    ASSERT_TRUE(console.WaitFor(1));
    EXPECT_EQ(Pushes(console), (std::vector<CtiPush>{{"Sales", "5551234", "0101", "0"}})) << "the number as given";
    ASSERT_TRUE(WaitUntil([&] { return NoEventFiles(); }, 5s)) << "read files are deleted";
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].number, "101") << "stored as an integer";
    {
        std::lock_guard lock(State().serverDataLock);
        EXPECT_EQ(State().webLines[0].number, "101");
        EXPECT_EQ(State().webLines[0].other, "5551234");
        EXPECT_EQ(State().webLines[0].incoming, 0);
    }

    // "sta" and other "cha" files are read and deleted; a del forgets the
    // line's call without a push; a file of another name stays.
    Write(Kind::State, {"COSales", "c1", "", ""});
    Write(Kind::Change, {"COSales", "c1", "", ""});
    qv::test::WriteFileBytes(State().httpFolder / "calendar.txt", "not ours");
    Write(Kind::Delete, {"COSales", "c1", "", ""});
    ASSERT_TRUE(WaitUntil([&] { return NoEventFiles() && Calls().empty(); }, 5s));
    EXPECT_TRUE(fs::exists(State().httpFolder / "calendar.txt"));

    // A group call answered by one extension; then the same line published again.
    for (const qv::CtiEventFields& f : std::vector<qv::CtiEventFields>{{"COSales", "c2", "5550002", ""},
                                                                       {"G7", "c2", "7", ""},
                                                                       {"EXT101", "c2", "101", "5550002"},
                                                                       {"EXT102", "c2", "102", "5550002"}})
        Write(Kind::Call, f);
    Write(Kind::Delete, {"G7", "c2", "", ""});
    Write(Kind::Delete, {"EXT101", "c2", "", ""});
    ASSERT_TRUE(console.WaitFor(4));
    const std::vector<CtiPush> expected = {{"Sales", "5551234", "0101", "0"},
                                           {"Sales", "5550002", "101", "1"},
                                           {"Sales", "5550002", "102", "1"},
                                           {"Sales", "5550002", "102", "1"}};
    EXPECT_EQ(Pushes(console), expected);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].number, "102");
    EXPECT_EQ(Calls()[0].incoming, 1);
}

TEST_F(CtiThreadTest, AfterAThousandEventsTheCallListHoldsOneEntryPerLine) {
    FakeConsole console("127.0.0.2", pushPort());
    auto cti = CtiThread::Start(State());
    const std::vector<std::string> lines = {"COLine1", "COLine2", "COLine3", "COLine4"};
    for (int call = 0; call < 500; ++call) {
        const std::string id = "call" + std::to_string(call);
        Write(Kind::Call, {lines[call % 4], id, "", "555" + std::to_string(call)});
        Write(Kind::Call, {"EXT" + std::to_string(200 + call), id, "", ""});
    }
    ASSERT_TRUE(console.WaitFor(500, 60s)) << console.Messages().size();
    ASSERT_TRUE(WaitUntil([&] { return NoEventFiles(); }, 10s));
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 4u);
    for (const CtiCall& c : calls) {
        const int line = c.key.back() - '1';
        EXPECT_EQ(c.number, std::to_string(200 + 496 + line)) << c.key << ": the line's last call";
        EXPECT_EQ(FindCtiCallOfLine(calls, c.key.substr(2)), &c);
    }
}

TEST_F(CtiThreadTest, AStoppedThreadReadsNothingMore) {
    FakeConsole console("127.0.0.2", pushPort());
    {
        auto cti = CtiThread::Start(State());
        Write(Kind::Call, {"COSales", "c1", "", ""});
        ASSERT_TRUE(WaitUntil([&] { return NoEventFiles(); }, 5s));
    }
    // Its watch thread has ended with it, so the file stays.
    EXPECT_FALSE(qv::test::ThreadNamed("CtiWatch"));
    Write(Kind::Call, {"EXT101", "c1", "", ""});
    EXPECT_FALSE(NoEventFiles());
    EXPECT_EQ(console.Messages().size(), 0u);
}

}  // namespace
}  // namespace qvhttp::test
