#include "manager/manager_locks.h"

#include <gtest/gtest.h>

#include "manager/numbers/number_lists.h"
#include "platform/mutex/named_mutex.h"
#include "tests/support/temp_folder.h"

namespace qvmanager {
namespace {

// The manager's locks as its units take them: the two shared with the
// other programs by name in a lock folder of the test's own, and the
// number lists' mutexgetnum inside SharedNumberLists::Locked.
struct ManagerLocks {
    qv::test::TempFolder folder{"qvmanagerlocks"};
    qv::platform::NamedMutex conv{"mutexconv", folder.path()};
    qv::platform::NamedMutex addToFile{"muaddtofile", folder.path()};
    SharedNumberLists lists;

    ManagerLocks() {
        conv.SetRank(ManagerLock::MutexConv);
        addToFile.SetRank(ManagerLock::MuAddToFile);
    }
};

TEST(ManagerLocks, TheLocksTakenInTheirOrderPass) {
    ManagerLocks locks;
    qv::platform::NamedMutexGuard conv(locks.conv);
    qv::platform::NamedMutexGuard addToFile(locks.addToFile);
    ASSERT_TRUE(conv.owns());
    ASSERT_TRUE(addToFile.owns());
    bool ran = false;
    EXPECT_TRUE(locks.lists.Locked([&](SharedNumberLists::Groups&) { ran = true; }));
    EXPECT_TRUE(ran);
}

#ifndef NDEBUG
TEST(ManagerLocksDeathTest, MutexconvTakenUnderMuaddtofileAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ManagerLocks locks;
            qv::platform::NamedMutexGuard addToFile(locks.addToFile);
            qv::platform::NamedMutexGuard conv(locks.conv);
        },
        "lock order broken: mutexconv taken while muaddtofile is held");
}

TEST(ManagerLocksDeathTest, AConversionLockTakenUnderMutexgetnumAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ManagerLocks locks;
            (void)locks.lists.Locked([&](SharedNumberLists::Groups&) { qv::platform::NamedMutexGuard conv(locks.conv); });
        },
        "lock order broken: mutexconv taken while mutexgetnum is held");
}
#endif

}  // namespace
}  // namespace qvmanager
