#include "server/console/console_registry.h"

#include <gtest/gtest.h>

#include "tests/server/server_fixture.h"

namespace qvhttp::test {
namespace {

using qv::test::ReadFileBytes;
using qv::test::WriteFileBytes;

class RegistryTest : public ServerStateTest {
protected:
    fs::path Ondata() const { return DataFolder() / "ondata"; }
    fs::path Restart() const { return DataFolder() / "restart"; }
};

TEST(OnlineConsoleList, BytesAreLengthPrefixedWindows1251Texts) {
    const std::vector<ConsoleEntry> entries = {{"127.0.0.10", "оператор"}, {"10.0.0.2", ""}};
    const std::string bytes = EncodeOnlineConsoleList(entries);
    // "127.0.0.10" is ten characters: the single length byte 10.
    EXPECT_EQ(bytes, std::string("\x0A" "127.0.0.10" "\x08" "\xEE\xEF\xE5\xF0\xE0\xF2\xEE\xF0" "\x08" "10.0.0.2" "\x00", 30));
    EXPECT_EQ(DecodeOnlineConsoleList(bytes), entries);
}

TEST(OnlineConsoleList, APairCutShortByTheEndIsDropped) {
    const std::string whole = EncodeOnlineConsoleList({{"127.0.0.2", "a"}, {"127.0.0.3", "bb"}});
    for (std::size_t cut = whole.size() - 3; cut < whole.size(); ++cut) {
        auto entries = DecodeOnlineConsoleList(std::string_view(whole).substr(0, cut));
        ASSERT_EQ(entries.size(), 1u) << cut;
        EXPECT_EQ(entries[0].address, "127.0.0.2");
    }
    EXPECT_TRUE(DecodeOnlineConsoleList("\x05" "12").empty());
}

TEST_F(RegistryTest, ReloginFromARegisteredAddressKeepsItsPlaceWithTheNewUser) {
    auto& registry = State().registry;
    ASSERT_TRUE(registry.RegisterConsole("127.0.0.2", "first"));
    ASSERT_TRUE(registry.RegisterConsole("127.0.0.3", "second"));
    ASSERT_TRUE(registry.RegisterConsole("127.0.0.2", "third"));
    const std::vector<ConsoleEntry> expected = {{"127.0.0.2", "third"}, {"127.0.0.3", "second"}};
    EXPECT_EQ(*registry.Snapshot(), expected);
    EXPECT_EQ(ReadFileBytes(Ondata()), EncodeOnlineConsoleList(expected));
    EXPECT_EQ(std::filesystem::status(Ondata()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(*registry.ConsoleUserOf("127.0.0.3"), "second");
    EXPECT_FALSE(registry.ConsoleUserOf("127.0.0.4"));
}

TEST_F(RegistryTest, LogoutRewritesTheListAndTheLastOneDeletesIt) {
    auto& registry = State().registry;
    registry.RegisterConsole("127.0.0.2", "a");
    registry.RegisterConsole("127.0.0.3", "b");
    EXPECT_FALSE(registry.RemoveConsole("127.0.0.9"));
    EXPECT_TRUE(registry.RemoveConsole("127.0.0.2"));
    EXPECT_EQ(ReadFileBytes(Ondata()), EncodeOnlineConsoleList({{"127.0.0.3", "b"}}));
    EXPECT_TRUE(registry.RemoveConsole("127.0.0.3"));
    EXPECT_FALSE(fs::exists(Ondata()));
}

TEST_F(RegistryTest, ReloadTakesALongListWholeAndDeletesTheFlag) {
    std::vector<ConsoleEntry> many;
    for (int i = 2; i < 40; ++i) many.push_back({"127.0.0." + std::to_string(i), "пользователь " + std::to_string(i)});
    const std::string bytes = EncodeOnlineConsoleList(many);
    ASSERT_GT(bytes.size(), 255u);
    WriteFileBytes(Ondata(), bytes);
    WriteFileBytes(Restart(), "");
    State().registry.ReloadConsoleRegistry(Restart());
    EXPECT_EQ(*State().registry.Snapshot(), many);
    EXPECT_FALSE(fs::exists(Restart()));
}

TEST_F(RegistryTest, ReloadWithoutOndataLeavesTheRegistryEmptyAndStillDeletesTheFlag) {
    WriteFileBytes(Restart(), "");
    State().registry.ReloadConsoleRegistry(Restart());
    EXPECT_TRUE(State().registry.Snapshot()->empty());
    EXPECT_FALSE(fs::exists(Restart()));
}

TEST_F(RegistryTest, AnAddressListedTwiceInTheFileIsOneEntryWithItsLastUser) {
    WriteFileBytes(Ondata(), EncodeOnlineConsoleList({{"127.0.0.2", "a"}, {"127.0.0.3", "b"}, {"127.0.0.2", "c"}}));
    State().registry.ReloadConsoleRegistry(Restart());
    const std::vector<ConsoleEntry> expected = {{"127.0.0.2", "c"}, {"127.0.0.3", "b"}};
    EXPECT_EQ(*State().registry.Snapshot(), expected);
}

TEST_F(RegistryTest, ABusyRegistryLockMakesTheCallGiveUpWithoutChangingAnything) {
    auto& state = State();
    std::unique_lock held(state.consoleRegistryLock);
    bool registered = true;
    const auto start = std::chrono::steady_clock::now();
    std::jthread other([&] { registered = state.registry.RegisterConsole("127.0.0.2", "a"); });
    other.join();
    held.unlock();
    EXPECT_FALSE(registered);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4900ms);
    EXPECT_TRUE(state.registry.Snapshot()->empty());
    EXPECT_FALSE(fs::exists(Ondata()));
}

}  // namespace
}  // namespace qvhttp::test
