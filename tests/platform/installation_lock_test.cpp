#include "platform/mutex/installation_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/process/process.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

using namespace qv::platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class InstallationLockTest : public ::testing::Test {
protected:
    fs::path LockFile(const std::string& program) const { return root_.path() / ".locks" / (program + ".lock"); }

    // Exit code of "flock -n FILE true" run by another process: 0 when the
    // lock was free, 3 when it was held.
    static int TryFromOtherProcess(const fs::path& lockFile) {
        SpawnOptions options;
        options.args = {"-n", "-E", "3", lockFile.string(), "/bin/true"};
        auto pid = SpawnProcess("/usr/bin/flock", options);
        if (!pid) return -1;
        auto status = WaitProcess(*pid, 20s);
        return status && status->exited ? status->code : -1;
    }

    qv::test::TempFolder root_{"qvinstlock"};
};

TEST_F(InstallationLockTest, HeldForTheObjectsLifeAndReleasedAfter) {
    {
        auto lock = InstallationLock::Acquire(root_.path(), "qvmanager");
        ASSERT_TRUE(lock) << lock.error().message;
        EXPECT_EQ(lock->path(), LockFile("qvmanager"));
        EXPECT_TRUE(fs::exists(LockFile("qvmanager"))) << "the lock folder is created";
        EXPECT_EQ(TryFromOtherProcess(LockFile("qvmanager")), 3);
    }
    EXPECT_EQ(TryFromOtherProcess(LockFile("qvmanager")), 0);
}

TEST_F(InstallationLockTest, ASecondAcquireFailsWhileTheFirstHoldsAndSucceedsAfter) {
    std::optional<InstallationLock> first;
    {
        auto taken = InstallationLock::Acquire(root_.path(), "qvmanager");
        ASSERT_TRUE(taken) << taken.error().message;
        first.emplace(std::move(*taken));
    }
    auto second = InstallationLock::Acquire(root_.path(), "qvmanager");
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().message.find("held by another process"), std::string::npos) << second.error().message;
    EXPECT_NE(second.error().message.find(LockFile("qvmanager").string()), std::string::npos);

    // Another program of the same installation has its own lock.
    EXPECT_TRUE(InstallationLock::Acquire(root_.path(), "qvhttp"));

    first.reset();
    EXPECT_TRUE(InstallationLock::Acquire(root_.path(), "qvmanager"));
}

TEST_F(InstallationLockTest, AMovedLockStaysHeldUntilItsLastOwnerEnds) {
    auto taken = InstallationLock::Acquire(root_.path(), "qvservice");
    ASSERT_TRUE(taken);
    InstallationLock moved = std::move(*taken);
    taken = qv::Fail("replaced");  // destroys the moved-from object
    EXPECT_EQ(TryFromOtherProcess(LockFile("qvservice")), 3);
    EXPECT_EQ(moved.path(), LockFile("qvservice"));
}

TEST_F(InstallationLockTest, AHolderThatIsKilledReleasesTheLock) {
    fs::create_directories(root_.path() / ".locks");
    SpawnOptions options;
    options.args = {"-c", "exec 9>>\"$0\"; flock 9 || exit 9; touch \"$0.ready\"; exec sleep 1000",
                    LockFile("qvmanager").string()};
    auto pid = SpawnProcess("/bin/sh", options);
    ASSERT_TRUE(pid);
    qv::test::ChildProcess holder(*pid);
    ASSERT_TRUE(qv::test::WaitUntil([&] { return fs::exists(LockFile("qvmanager").string() + ".ready"); }, 20s));

    EXPECT_FALSE(InstallationLock::Acquire(root_.path(), "qvmanager"));
    holder.Kill();
    EXPECT_TRUE(InstallationLock::Acquire(root_.path(), "qvmanager"));
}

TEST_F(InstallationLockTest, AFolderThatCannotBeCreatedIsAnError) {
    qv::test::WriteFileBytes(root_.path() / "file", "not a folder");
    auto lock = InstallationLock::Acquire(root_.path() / "file", "qvmanager");
    ASSERT_FALSE(lock);
    EXPECT_NE(lock.error().message.find("lock folder"), std::string::npos) << lock.error().message;
}

}  // namespace
