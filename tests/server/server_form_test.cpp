#include "server/console/server_form.h"

#include <gtest/gtest.h>

#include "common/protocol_field.h"
#include "common/protocol_io.h"
#include "tests/server/server_fixture.h"

namespace qvhttp::test {
namespace {

using qv::test::FakeConsole;
using qv::test::ReadFileBytes;
using qv::test::WriteFileBytes;

// A worker that notes its start and its end.
class NotingWorker : public ServerWorker {
public:
    NotingWorker(std::vector<std::string>& notes, std::string name) : notes_(notes), name_(std::move(name)) {
        notes_.push_back("start " + name_);
    }
    ~NotingWorker() override { notes_.push_back("end " + name_); }

private:
    std::vector<std::string>& notes_;
    std::string name_;
};

class FormTest : public ServerStateTest {
protected:
    StartupHooks Hooks() {
        StartupHooks hooks;
        hooks.startWatchers = [this](ServerState& state) {
            // The settings, the languages and the registry are in place before the watchers start.
            notes_.push_back("watchers with " + std::to_string(state.settings.users.size()) + " users, " +
                             std::to_string(state.languages.names.size()) + " languages, " +
                             std::to_string(state.registry.Snapshot()->size()) + " consoles");
            std::vector<std::unique_ptr<ServerWorker>> w;
            for (const char* name : {"ThreadScan", "DataThread", "IpNumberTh"})
                w.push_back(std::make_unique<NotingWorker>(notes_, name));
            return w;
        };
        hooks.makeCtiWatcher = [this](ServerState&) { return std::make_unique<NotingWorker>(notes_, "CtiThread"); };
        return hooks;
    }
    void WriteSettings(std::int32_t numberSource) {
        qv::SettingsData s;
        s.users.push_back({"admin", "", "", "", 1, 1, 1, 1});
        s.numberSource = numberSource;
        ASSERT_TRUE(qv::WriteSettingsDataFile(DataFolder() / "data", s));
    }
    std::vector<std::string> notes_;
};

TEST_F(FormTest, StartUpLoadsEverythingBeforeTheWatchersAndStopEndsThem) {
    WriteSettings(0);
    ASSERT_TRUE(qv::CreateLanguageDb(DataFolder() / "Language.db"));
    WriteFileBytes(DataFolder() / "ondata", EncodeOnlineConsoleList({{"127.0.0.2", "admin"}}));
    WriteFileBytes(DataFolder() / "restart", "");
    {
        TForm1 form(Options(), Hooks());
        form.FormCreate();
        EXPECT_FALSE(fs::exists(DataFolder() / "restart"));
        EXPECT_FALSE(form.state().cti.Running());
        form.Stop();
    }
    const std::vector<std::string> expected = {"watchers with 1 users, 1 languages, 1 consoles",
                                               "start ThreadScan", "start DataThread", "start IpNumberTh",
                                               "end ThreadScan", "end DataThread", "end IpNumberTh"};
    EXPECT_EQ(notes_, expected);
}

TEST_F(FormTest, NumberSourceThreeStartsTheCtiWatcherEvenWithoutQvcti) {
    WriteSettings(3);
    {
        TForm1 form(Options(), Hooks());
        form.FormCreate();
        EXPECT_TRUE(form.state().cti.Running());
        EXPECT_FALSE(form.state().cti.HelperPid());
    }
    EXPECT_NE(std::find(notes_.begin(), notes_.end(), "start CtiThread"), notes_.end());
    EXPECT_NE(std::find(notes_.begin(), notes_.end(), "end CtiThread"), notes_.end());
    EXPECT_NE(Log().find("QVCti не запущен"), std::string::npos) << Log();
}

TEST_F(FormTest, ConsolesOfARestartReceiveEveryPushInOrder) {
    WriteSettings(0);
    WriteFileBytes(DataFolder() / "ondata",
                   EncodeOnlineConsoleList({{"127.0.0.3", "admin"}, {"127.0.0.2", "admin"}}));
    WriteFileBytes(DataFolder() / "restart", "");
    FakeConsole two("127.0.0.2", pushPort()), three("127.0.0.3", pushPort());
    TForm1 form(Options(), Hooks());
    form.FormCreate();
    for (int line = 1; line <= 5; ++line)
        ASSERT_TRUE(form.state().pushes.Push(PushCode::LineActive, {"KOLVEN_ZS100001", std::to_string(line)}));
    for (FakeConsole* console : {&two, &three}) {
        ASSERT_TRUE(console->WaitFor(5)) << console->address();
        const auto got = console->Messages();
        for (int line = 1; line <= 5; ++line)
            EXPECT_EQ(qv::FieldText(got[line - 1].body.substr(30, 2)), std::to_string(line)) << console->address();
    }
}

TEST_F(FormTest, RequestsAreServedOnlyOnceServingStarts) {
    WriteSettings(0);
    WriteFileBytes(DataFolder() / "ondata", EncodeOnlineConsoleList({{"127.0.0.2", "admin"}}));
    WriteFileBytes(DataFolder() / "restart", "");
    TForm1 form(Options(), Hooks());
    ASSERT_TRUE(form.Listen());
    auto c = qv::test::ConnectFrom("127.0.0.2", requestPort());
    ASSERT_TRUE(c.WriteAll(std::string("w\0", 2) + qv::FieldBytes("", 30)));
    ASSERT_TRUE(c.SetTimeouts(300ms, 300ms));
    char byte;
    EXPECT_FALSE(c.ReadSome({&byte, 1})) << "no answer before start-up";
    form.FormCreate();
    form.Serve();
    ASSERT_TRUE(c.SetTimeouts(10s, 10s));
    auto first = qv::ReadField(c, 10);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "123456789");
}

}  // namespace
}  // namespace qvhttp::test
