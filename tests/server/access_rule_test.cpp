#include <gtest/gtest.h>

#include "server/console/request_cycle.h"
#include "tests/server/server_fixture.h"

namespace qvhttp::test {
namespace {

class AccessTest : public ServerStateTest {
protected:
    void SetUp() override {
        auto& s = State().settings;
        s.users.push_back({"admin", "", "", "", 1, 0, 0, 0});        // the first user: every right
        s.users.push_back({"settings", "", "", "", 1, 0, 1, 0});
        s.users.push_back({"listener", "", "", "", 1, 1, 0, 0});
        s.users.push_back({"deleter", "", "", "", 1, 0, 0, 1});
        s.users.push_back({"plain", "", "", "", 1, 0, 0, 0});
        s.users.push_back({"inactive", "", "", "", 0, 1, 1, 1});
        int host = 2;
        for (const char* user : {"admin", "settings", "listener", "deleter", "plain", "inactive", "deleted"})
            State().registry.RegisterConsole("127.0.0." + std::to_string(host++), user);
    }
    bool Served(Access access, const std::string& peer) {
        std::string user;
        return AccessRefusal(State(), access, peer, user).empty();
    }
};

TEST_F(AccessTest, TheRuleChecksTheRegistrationAndTheUsersCurrentRecord) {
    // Peers: .2 admin, .3 settings, .4 listener, .5 deleter, .6 plain, .7 inactive, .8 deleted, .9 unregistered.
    struct Case {
        Access access;
        std::string served;  // the last digits of the peers served, in order
    };
    for (const Case& c : {Case{Access::Anyone, "23456789"}, Case{Access::RegisteredOnly, "2345678"},
                          Case{Access::Registered, "23456"}, Case{Access::SettingsRight, "23"},
                          Case{Access::ListeningRight, "24"}, Case{Access::DeletionRight, "25"},
                          Case{Access::FirstUser, "2"}}) {
        std::string served;
        for (char host = '2'; host <= '9'; ++host)
            if (Served(c.access, std::string("127.0.0.") + host)) served += host;
        EXPECT_EQ(served, c.served) << int(c.access);
    }
}

TEST_F(AccessTest, ARightTakenAwayAfterTheLoginIsRefusedAtOnce) {
    EXPECT_TRUE(Served(Access::SettingsRight, "127.0.0.3"));
    {
        std::lock_guard lock(State().serverDataLock);
        State().settings.users[1].settings = 0;
    }
    EXPECT_FALSE(Served(Access::SettingsRight, "127.0.0.3"));
    EXPECT_TRUE(Served(Access::Registered, "127.0.0.3"));
}

TEST_F(AccessTest, TheRegisteredUserIsHandedToTheHandler) {
    std::string user;
    EXPECT_EQ(AccessRefusal(State(), Access::Registered, "127.0.0.4", user), "");
    EXPECT_EQ(user, "listener");
}

TEST(CommandTable, EveryLetterIsListedOnceWithItsAccess) {
    std::string letters;
    for (const CommandEntry& c : CommandTable()) {
        EXPECT_EQ(FindCommand(c.letter), &c);
        letters += c.letter;
    }
    std::string sorted = letters;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, "12345abcdefghijklmnopqrswxyz");
    EXPECT_EQ(FindCommand('a')->access, Access::Anyone);
    EXPECT_EQ(FindCommand('j')->access, Access::RegisteredOnly);
    EXPECT_EQ(FindCommand('w')->access, Access::Registered);
    EXPECT_EQ(FindCommand('n')->access, Access::DeletionRight);
    EXPECT_EQ(FindCommand('l')->access, Access::ListeningRight);
    EXPECT_EQ(FindCommand('h')->access, Access::FirstUser);
    EXPECT_EQ(FindCommand('y')->access, Access::SettingsRight);
    EXPECT_EQ(FindCommand('t'), nullptr);
    EXPECT_EQ(FindCommand('\0'), nullptr);
}

}  // namespace
}  // namespace qvhttp::test
