// The session list: fresh keys, idle expiry, the size bound; and the
// failed-login rule of the plain guard.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "server/web/web_login_guard.h"
#include "server/web/web_sessions.h"

namespace qvhttp::web {
namespace {

using namespace std::chrono_literals;

TEST(WebSessions, EveryKeyIsFreshAndOnlyTheCurrentOneFinds) {
    WebSessionList list;
    const auto t0 = SessionClock::time_point{} + 24h;
    std::set<std::string> keys;
    for (int i = 0; i < 1000; ++i) {
        const std::string key = list.Add("127.0.0.1", "u", t0).key;
        EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{32}"))) << key;
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 1000u);
    Httpdata& s = list.Add("10.0.0.1", "admin", t0);
    s.query.date1 = "01.01.2026";
    const std::string old = s.key;
    Httpdata& renewed = list.Renew(s, t0 + 1s);
    EXPECT_NE(renewed.key, old);
    EXPECT_EQ(list.Find(old, t0 + 2s), nullptr);
    Httpdata* found = list.Find(renewed.key, t0 + 2s);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->userName, "admin");
    EXPECT_EQ(found->clientAddress, "10.0.0.1");
    EXPECT_EQ(found->query.date1, "01.01.2026") << "the caller decides what a renewal forgets";
    const std::string current = renewed.key;
    list.Remove(current);
    EXPECT_EQ(list.Find(current, t0 + 3s), nullptr);
}

TEST(WebSessions, SixtyIdleMinutesEndASession) {
    WebSessionList list;
    const auto t0 = SessionClock::time_point{} + 24h;
    const std::string used = list.Add("a", "u", t0).key;
    const std::string idle = list.Add("b", "u", t0).key;
    ASSERT_NE(list.Find(used, t0 + 59min), nullptr);
    EXPECT_NE(list.Find(used, t0 + 118min), nullptr) << "each use starts the hour again";
    EXPECT_EQ(list.Find(idle, t0 + 60min), nullptr);
    EXPECT_EQ(list.Find(used, t0 + 178min), nullptr);
    // Idle sessions nobody asks for go too.
    for (int i = 0; i < 10; ++i) list.Add("c", "u", t0 + 200min);
    list.Add("d", "u", t0 + 300min);
    EXPECT_EQ(list.size(), 1u);
}

TEST(WebSessions, TheLimitReplacesTheSessionUnusedLongest) {
    WebSessionList list(3);
    const auto t0 = SessionClock::time_point{} + 24h;
    const std::string a = list.Add("a", "u", t0).key;
    const std::string b = list.Add("b", "u", t0 + 1s).key;
    const std::string c = list.Add("c", "u", t0 + 2s).key;
    ASSERT_NE(list.Find(a, t0 + 3s), nullptr);  // b is now the longest unused
    const std::string d = list.Add("d", "u", t0 + 4s).key;
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list.Find(b, t0 + 5s), nullptr);
    for (const std::string& k : {a, c, d}) EXPECT_NE(list.Find(k, t0 + 5s), nullptr);
    WebSessionList big;
    for (int i = 0; i < 10050; ++i) big.Add("x", "u", t0 + std::chrono::milliseconds(i));
    EXPECT_EQ(big.size(), WebSessionList::kDefaultLimit);
}

TEST(WebLoginGuard, WebAndConsoleFailuresCountTogetherInTheSharedGuard) {
    LoginGuard shared;
    SharedWebLoginGuard guard(shared);
    for (int i = 0; i < 2; ++i) guard.NoteFailure("10.0.0.1");
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(shared.Failed("10.0.0.1")) << "a console failure";
    EXPECT_FALSE(guard.LockedOut("10.0.0.1"));
    guard.NoteFailure("10.0.0.1");
    EXPECT_TRUE(guard.LockedOut("10.0.0.1")) << "the fifth failure, web and console together";
    EXPECT_TRUE(shared.LockedOut("10.0.0.1")) << "the console sees the web's lock-out";
    EXPECT_FALSE(guard.LockedOut("10.0.0.2"));
    guard.NoteSuccess("10.0.0.1");
    EXPECT_FALSE(shared.LockedOut("10.0.0.1")) << "a web success forgets the failures";
    for (int i = 0; i < 4; ++i) shared.Failed("10.0.0.1");
    EXPECT_FALSE(guard.LockedOut("10.0.0.1"));
    const std::vector<std::string> stored = {"first", "clear", "clear"};
    EXPECT_EQ(guard.Verify({}, "anything"), std::nullopt);
    EXPECT_EQ(guard.Verify(stored, "clear"), 1u);
    EXPECT_EQ(guard.Verify(stored, "other"), std::nullopt);
}

}  // namespace
}  // namespace qvhttp::web
