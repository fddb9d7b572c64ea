#include "platform/mutex/named_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/process/process.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

using namespace qv::platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = qv::test::UniqueTestPath("qvmutex");
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        qv::test::WriteFileBytes(root_ / "release", "");  // ends a holder a failed test left
        fs::remove_all(root_);
    }

    fs::path LockFolder() const { return InstallLockFolder(root_); }

    // A shell holding `lockFile` (through flock(1) on its own descriptor, so
    // the shell is the only holder) until the file "release" appears; it
    // writes "ready" once it holds the lock.
    qv::test::ChildProcess HoldWithFlock(const fs::path& lockFile) {
        SpawnOptions options;
        options.args = {"-c",
                        "exec 9>>\"$0\"; flock 9 || exit 9; touch ready; "
                        "while [ ! -e release ]; do sleep 0.01 9>&-; done",
                        lockFile.string()};
        options.workingDir = root_.string();
        auto pid = SpawnProcess("/bin/sh", options);
        EXPECT_TRUE(pid);
        qv::test::ChildProcess child(pid.value_or(0));
        EXPECT_TRUE(qv::test::WaitUntil([&] { return fs::exists(root_ / "ready"); }, 20s));
        return child;
    }

    // Exit code of "flock -n lockFile true": 0 when the lock was free.
    int FlockTryFromOtherProcess(const fs::path& lockFile) {
        SpawnOptions options;
        options.args = {"-n", "-E", "3", lockFile.string(), "/bin/true"};
        auto pid = SpawnProcess("/usr/bin/flock", options);
        if (!pid) return -1;
        auto status = WaitProcess(*pid, 20s);
        return status && status->exited ? status->code : -1;
    }

    fs::path root_;
};

TEST(NamedMutexKinds, SharedNamesAreCrossProcessOthersInProcess) {
    for (const char* name : {"mutexconv", "muaddtofile", "mutexqvconsole"}) {
        EXPECT_EQ(KindOfMutex(name), MutexKind::CrossProcess) << name;
    }
    for (const char* name : {"pjunh947237", "mutexupdev", "mutexgetnum", "MUTEXCONV", ""}) {
        EXPECT_EQ(KindOfMutex(name), MutexKind::InProcess) << name;
    }
}

TEST(NamedMutexKinds, DefaultLockFolderIsBesideTheProgramFolder) {
    fs::path exe = SelfExePath();
    EXPECT_EQ(InstallLockFolder(), exe.parent_path().parent_path() / ".locks");
}

TEST_F(NamedMutexTest, CrossProcessLockExcludesAnotherProcessAndIsReleased) {
    NamedMutex mutex("mutexconv", LockFolder());
    ASSERT_TRUE(mutex.Lock(10s)) << mutex.LastError();
    EXPECT_TRUE(fs::exists(LockFolder() / "mutexconv"));
    EXPECT_EQ(FlockTryFromOtherProcess(LockFolder() / "mutexconv"), 3) << "other process got the held lock";
    mutex.Unlock();
    EXPECT_EQ(FlockTryFromOtherProcess(LockFolder() / "mutexconv"), 0);
}

TEST_F(NamedMutexTest, WaitsForAnotherProcessAndTimesOut) {
    fs::create_directories(LockFolder());
    auto holder = HoldWithFlock(LockFolder() / "muaddtofile");
    NamedMutex mutex("muaddtofile", LockFolder());
    EXPECT_FALSE(mutex.TryLock());
    EXPECT_FALSE(mutex.Lock(50ms));
    EXPECT_FALSE(mutex.held());
    EXPECT_TRUE(mutex.LastError().empty()) << "a time-out is not an error";

    qv::test::WriteFileBytes(root_ / "release", "");
    EXPECT_TRUE(mutex.Lock(20s));
    EXPECT_TRUE(holder.Wait(20s));
}

TEST_F(NamedMutexTest, UnlimitedWaitEndsWhenTheHolderDies) {
    fs::create_directories(LockFolder());
    auto holder = HoldWithFlock(LockFolder() / "mutexconv");
    NamedMutex mutex("mutexconv", LockFolder());
    std::atomic<bool> locked{false};
    std::jthread waiter([&] { locked = mutex.Lock(); });
    EXPECT_FALSE(qv::test::WaitUntil([&] { return locked.load(); }, 100ms));
    holder.Kill();  // SIGKILL: the kernel drops the dead process's lock
    EXPECT_TRUE(qv::test::WaitUntil([&] { return locked.load(); }, 20s));
    waiter.join();
    mutex.Unlock();
}

TEST_F(NamedMutexTest, CrossProcessNameAlsoExcludesThreadsOfThisProcess) {
    NamedMutex first("mutexqvconsole", LockFolder());
    NamedMutex second("mutexqvconsole", LockFolder() / "." / "");  // same file, spelt differently
    ASSERT_TRUE(first.Lock(10s));
    std::atomic<int> result{-1};
    std::jthread other([&] { result = second.Lock(50ms) ? 1 : 0; });
    other.join();
    EXPECT_EQ(result, 0);
    first.Unlock();
    EXPECT_TRUE(second.TryLock());
}

TEST_F(NamedMutexTest, InProcessMutexIsSharedByNameBetweenThreads) {
    NamedMutex mine("mutexgetnum");
    ASSERT_EQ(mine.kind(), MutexKind::InProcess);
    ASSERT_TRUE(mine.Lock());

    std::atomic<int> phase{0};
    std::jthread other([&] {
        NamedMutex theirs("mutexgetnum");
        phase = theirs.Lock(30ms) ? 10 : 1;  // held by the main thread: time-out
        if (phase == 1) phase = theirs.Lock(20s) ? 2 : 20;
    });
    ASSERT_TRUE(qv::test::WaitUntil([&] { return phase.load() != 0; }, 20s));
    EXPECT_EQ(phase.load(), 1);
    mine.Unlock();
    other.join();
    EXPECT_EQ(phase.load(), 2);

    NamedMutex unrelated("mutexupdev");
    EXPECT_TRUE(unrelated.TryLock()) << "different names are different mutexes";
    EXPECT_TRUE(mine.TryLock()) << "the other thread's mutex was released when it ended";
}

TEST_F(NamedMutexTest, GuardReleasesAtScopeEndAndReportsTimeOut) {
    NamedMutex a("pjunh947237");
    NamedMutex b("pjunh947237");
    {
        NamedMutexGuard guard(a);
        ASSERT_TRUE(guard);
        std::jthread other([&] {
            NamedMutexGuard late(b, 20ms);
            EXPECT_FALSE(late.owns());
        });
    }
    NamedMutexGuard again(b, 10s);
    EXPECT_TRUE(again.owns());
}

TEST_F(NamedMutexTest, SecondLockOnTheSameObjectFailsInsteadOfHanging) {
    NamedMutex mutex("mutexupdev");
    ASSERT_TRUE(mutex.Lock());
    EXPECT_FALSE(mutex.Lock());
    EXPECT_NE(mutex.LastError().find("already held"), std::string::npos);
    mutex.Unlock();
}

TEST_F(NamedMutexTest, UnusableLockFolderIsAClearError) {
    qv::test::WriteFileBytes(root_ / "notafolder", "x");
    NamedMutex mutex("mutexconv", root_ / "notafolder");
    EXPECT_FALSE(mutex.Lock(1s));
    EXPECT_NE(mutex.LastError().find("notafolder"), std::string::npos) << mutex.LastError();
    EXPECT_FALSE(mutex.held());
}

}  // namespace
