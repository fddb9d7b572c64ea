// The router in process on a real ServerState: users changed under a
// session, the lock's bound, the login pause outside the lock, and the place
// where the record query, the records page and the recordings plug in.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "server/console/server_state.h"
#include "server/web/web_router.h"
#include "tests/server/server_fixture.h"

namespace qvhttp::web {
namespace {

using namespace std::chrono_literals;

// Records what the router asks of the records routes.
class RecordingRoutes : public WebRecordsRoutes {
public:
    void RunQuery(ServerState&, Httpdata& session) override {
        calls.push_back("query " + session.query.date1 + "|" + session.query.time1 + "|" + session.query.date2 + "|" +
                        session.query.time2 + "|" + session.query.lines + "|" + session.query.ext + "|" +
                        session.query.number);
    }
    WebReply RecordsPage(ServerState&, const std::string& host, int page, Httpdata& session) override {
        calls.push_back("page " + std::to_string(page) + " " + host + " " + session.userName);
        return {200, kHtml, "records", {}, {}};
    }
    WebReply Recording(ServerState&, const std::string& document, Httpdata&, std::unique_lock<RankedMutex>&) override {
        calls.push_back("recording " + document);
        return {200, "audio/mpeg", "mp3", {}, {}};
    }
    std::vector<std::string> calls;
};

class WebRouterTest : public qvhttp::test::ServerStateTest {
protected:
    void SetUp() override {
        UseManualClock();  // the login pause lasts until the test moves the clock
        State().settings.users = {{"admin", "pw", "", "", 1, 1, 1, 1}, {"op", "op", "", "", 1, 0, 0, 0}};
    }

    WebRequest Request(const std::string& document, const std::vector<std::string>& parameters = {},
                       const std::string& key = "") {
        WebRequest r;
        r.document = document;
        for (const std::string& p : parameters) r.parameters.push_back({p, false});
        r.host = "qv.example:5519";
        r.clientAddress = "127.0.0.1";
        r.serverAddress = "127.0.0.1:5519";
        if (!key.empty()) r.sessionKey = key;
        return r;
    }
    std::string Login(WebRouter& router, const std::string& user, const std::string& password, const std::string& key = "") {
        const WebReply reply = router.Handle(Request("/", {"login=" + user, "password=" + password, "submit=x"}, key));
        EXPECT_TRUE(reply.sessionKey) << user;
        return reply.sessionKey.value_or("");
    }

    LoginGuard shared_;
    SharedWebLoginGuard guard_{shared_};
};

TEST_F(WebRouterTest, ADeletedOrDeactivatedUsersSessionIsNone) {
    WebRouter router(State(), guard_, nullptr, {0ms});
    const std::string admin = Login(router, "admin", "pw");
    const std::string op = Login(router, "op", "op");
    EXPECT_NE(router.Handle(Request("/lines", {}, op)).body, "");
    {
        auto lock = Take(State().serverDataLock);
        State().settings.users[1].active = 0;
    }
    EXPECT_EQ(router.Handle(Request("/lines", {}, op)).body, "");
    {
        auto lock = Take(State().serverDataLock);
        State().settings.users[1].active = 1;
    }
    EXPECT_EQ(router.Handle(Request("/lines", {}, op)).body, "") << "the session ended with its user's right";
    EXPECT_NE(router.Handle(Request("/lines", {}, admin)).body, "");
    {
        auto lock = Take(State().serverDataLock);
        State().settings.users.erase(State().settings.users.begin());
    }
    EXPECT_EQ(router.Handle(Request("/lines", {}, admin)).body, "");
    EXPECT_EQ(router.SessionCount(), 0u);
}

TEST_F(WebRouterTest, ARequestThatWaitsTenSecondsForTheLockGets503) {
    WebRouter router(State(), guard_, nullptr, {0ms});
    std::unique_lock held(State().webHandlerLock);
    const auto start = std::chrono::steady_clock::now();
    auto reply = std::async(std::launch::async, [&] { return router.Handle(Request("/")); });
    const WebReply r = reply.get();
    EXPECT_EQ(r.status, 503);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 9900ms);
    held.unlock();
    EXPECT_EQ(router.Handle(Request("/")).status, 200);
}

TEST_F(WebRouterTest, TheLoginPauseLeavesOtherRequestsServed) {
    WebRouter router(State(), guard_, nullptr, {1000ms});
    auto login = std::async(std::launch::async, [&] {
        return router.Handle(Request("/", {"login=admin", "password=wrong", "submit=x"}));
    });
    ASSERT_TRUE(clock_.WaitForSleepers(1, 20s)) << "the login pauses";
    EXPECT_EQ(router.Handle(Request("/")).status, 200);
    EXPECT_EQ(clock_.Sleepers(), 1) << "served while the login still pauses";
    EXPECT_EQ(login.wait_for(0ms), std::future_status::timeout);
    clock_.Advance(999);
    EXPECT_EQ(clock_.Sleepers(), 1) << "the pause is a second";
    clock_.Advance(1);
    EXPECT_FALSE(login.get().sessionKey);
}

TEST_F(WebRouterTest, QueryRecordsAndRecordingsGoToTheirRoutes) {
    RecordingRoutes routes;
    WebRouter router(State(), guard_, &routes, {0ms});
    const std::string key = Login(router, "admin", "pw");
    // /opened without a stored query runs none and shows the result held.
    EXPECT_EQ(router.Handle(Request("/opened", {}, key)).body, "records");
    const std::vector<std::string> form = {"date1=01.02.2026 10:00:00", "date2=03.02.2026 11:00:00", "lines=1-3",
                                           "ext=201", "number="};
    EXPECT_EQ(router.Handle(Request("/new", form, key)).body, "records");
    EXPECT_EQ(router.Handle(Request("/opened", {}, key)).body, "records");
    EXPECT_EQ(router.Handle(Request("/records/7", {}, key)).body, "records");
    EXPECT_EQ(router.Handle(Request("/records/-2", {}, key)).body, "records");
    EXPECT_EQ(router.Handle(Request("/records", {}, key)).body, "") << "no page number: not a records page";
    EXPECT_EQ(router.Handle(Request("/records/1x", {}, key)).status, 500);
    EXPECT_EQ(router.Handle(Request("/20260201/Sales 1101500.wav", {}, key)).body, "mp3");
    EXPECT_EQ(router.Handle(Request("/20260201/onlinev", {}, key)).body, "") << "documents with online are empty";
    EXPECT_EQ(router.Handle(Request("/20260201/x.wav")).body, "") << "no session, no recording";
    // A new login forgets the stored query: /opened runs nothing.
    const std::string renewed = Login(router, "admin", "pw", key);
    EXPECT_EQ(router.Handle(Request("/opened", {}, renewed)).body, "records");
    const std::vector<std::string> expected = {
        "page 1 qv.example:5519 admin",
        "query 01.02.2026|10:00:00|03.02.2026|11:00:00|1-3|201|",
        "page 1 qv.example:5519 admin",
        "query 01.02.2026|10:00:00|03.02.2026|11:00:00|1-3|201|",
        "page 1 qv.example:5519 admin",
        "page 7 qv.example:5519 admin",
        "page -2 qv.example:5519 admin",
        "recording /20260201/Sales 1101500.wav",
        "page 1 qv.example:5519 admin",
    };
    EXPECT_EQ(routes.calls, expected);
}

}  // namespace
}  // namespace qvhttp::web
