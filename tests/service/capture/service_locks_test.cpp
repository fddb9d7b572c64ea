#include "service/capture/service_locks.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "platform/mutex/named_mutex.h"
#include "service/capture/service_form.h"

namespace qvservice {
namespace {

// Whether another thread finds `lock` free (and leaves it free).
template <class Lock>
bool FreeElsewhere(Lock& lock) {
    bool free = false;
    std::jthread([&] {
        free = lock.try_lock();
        if (free) lock.unlock();
    }).join();
    return free;
}

// The main object (not started) and its parts' locks in the service's order,
// with the registry's and the device list's own steps taking theirs inside.
TEST(ServiceLocks, TheLocksTakenInTheirOrderPass) {
    TForm1 form;
    qv::platform::NamedMutex exchange("pjunh947237");
    exchange.SetRank(ServiceLock::Exchange);
    qv::platform::NamedMutexGuard request(exchange);
    ASSERT_TRUE(request.owns());
    EXPECT_FALSE(form.IsDeviceListed("KOLVEN_ZS000001"));  // mutexupdev, CurrentDevicesGuard
    std::lock_guard packet(form.Network.PacketLock);
    std::lock_guard streams(form.Network.StreamLock);
    EXPECT_FALSE(form.Network.Registry.FindByAddress({10, 0, 0, 9}).has_value());  // RegistryLock
    std::lock_guard announce(form.Network.AnnounceLock);
    EXPECT_FALSE(FreeElsewhere(form.Network.PacketLock));
    EXPECT_FALSE(FreeElsewhere(form.Network.StreamLock));
    EXPECT_TRUE(FreeElsewhere(form.Network.RegistryLock));
    EXPECT_FALSE(FreeElsewhere(form.Network.AnnounceLock));
}

#ifndef NDEBUG
TEST(ServiceLocksDeathTest, PacketLockTakenUnderRegistryLockAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TForm1 form;
            std::lock_guard registry(form.Network.RegistryLock);
            std::lock_guard packet(form.Network.PacketLock);
        },
        "lock order broken: PacketLock taken while RegistryLock is held");
}

TEST(ServiceLocksDeathTest, AControlFileRequestUnderPacketLockAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TForm1 form;
            std::lock_guard packet(form.Network.PacketLock);
            qv::platform::NamedMutex exchange("pjunh947237");
            exchange.SetRank(ServiceLock::Exchange);
            qv::platform::NamedMutexGuard request(exchange);
        },
        "lock order broken: pjunh947237 taken while PacketLock is held");
}
#endif

}  // namespace
}  // namespace qvservice
