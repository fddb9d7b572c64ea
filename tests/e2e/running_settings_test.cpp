// qvsetup run on an installation whose record manager and console server
// run: the first user it adds logs in, and a recording the manager stores
// under the new storage root is fetched through the console server, both
// without a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/protocol_field.h"
#include "tests/manager/fixtures.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"

namespace {

namespace fs = std::filesystem;
using namespace qvtest;
using namespace std::chrono_literals;
using qv::FieldBytes;
using qv::test::ReadFileBytes;
using qv::test::WaitUntil;

constexpr const char* kConsole = "127.0.0.2";

std::string Command(char letter) { return std::string(1, letter) + std::string(1, '\0'); }

class RunningSettings : public ::testing::Test {
protected:
    void SetUp() override {
        InstallRecorder(root_.DataFolder(), kZsDevice, 0, {{4, "Sales 1"}});
        manager_ = root_.Start("qvmanager");
        server_ = root_.Start("qvhttp", {}, {{"QV_PORT_BASE", std::to_string(base_)}});
        ASSERT_TRUE(WaitUntil([&] { return ServerLog().find("QVHttp запущен") != std::string::npos; }, 30s))
            << ReadFileBytes(root_.root() / "qvhttp.out");
    }

    std::string Request(const std::string& bytes) {
        auto c = qv::test::ConnectFrom(kConsole, base_);
        EXPECT_TRUE(c.WriteAll(bytes));
        return qv::test::ReadUntilClosed(c, 30s);
    }
    bool Login(const std::string& user, const std::string& password) {
        const std::string reply = Request(Command('a') + FieldBytes(user, 100) + FieldBytes(password, 100));
        return !reply.empty() && reply[0] == '1';
    }
    std::string ServerLog() const { return ReadFileBytes(root_.HttpFolder() / "QVHttp.log"); }
    std::string Logs() const {
        return ServerLog() + ReadFileBytes(root_.DataFolder() / "QVManager.log") + ReadFileBytes(root_.root() / "qvsetup.out");
    }

    qv::test::InstallRoot root_;
    std::uint16_t base_ = qv::test::FreePortBase();
    qv::test::ChildProcess manager_, server_;
};

TEST_F(RunningSettings, TheNewFirstUserLogsInAndRecordingsUnderTheNewStorageRootAreFetched) {
    EXPECT_FALSE(Login("Administrator", "first pass"));
    ASSERT_EQ(root_.RunSetup({"--first-user", "Administrator"}, "first pass\n"), 0) << Logs();
    EXPECT_TRUE(WaitUntil([&] { return Login("Administrator", "first pass"); }, 30s)) << Logs();

    const fs::path calls = root_.root() / "Calls";
    ASSERT_EQ(root_.RunSetup({"--storage", calls.string()}), 0) << Logs();
    // Recordings handed over one after another until the manager stores one
    // under the new root (it takes the new settings within moments).
    fs::path stored;
    std::string key;
    for (int minute = 0; minute < 20 && stored.empty(); ++minute) {
        const std::string name = RawName('0', Start(5, 3, 2024, 9, minute, 0), kZsDevice, 5);
        HandOver(root_.TempData(), name, RawRecording(false, 2 * 16000, static_cast<std::uint32_t>(minute + 1)));
        ASSERT_TRUE(WaitUntil([&] { return !fs::exists(root_.TempData() / name); }, 60s)) << Logs();
        char digits[32];
        std::snprintf(digits, sizeof digits, "09%02d00", minute);
        const fs::path file = calls / "VoiceData" / "20240305" / ("Sales 1" + std::string(digits) + ".wav");
        if (fs::exists(file)) {
            stored = file;
            std::snprintf(digits, sizeof digits, "09 %02d 00", minute);
            key = "05.03.2024 " + std::string(digits);
        }
    }
    ASSERT_FALSE(stored.empty()) << "nothing was stored under " << calls << "\n" << Logs();
    const std::string fetched = Request(Command('i') + FieldBytes("Sales 1", 30) + FieldBytes(key, 30) +
                                        FieldBytes("", 50) + FieldBytes("", 50));
    EXPECT_EQ(fetched.size(), fs::file_size(stored)) << Logs();
    EXPECT_EQ(fetched, ReadFileBytes(stored));
    EXPECT_FALSE(fs::exists(root_.root() / "Storage" / "VoiceData" / "20240305" / stored.filename()));
}

}  // namespace
