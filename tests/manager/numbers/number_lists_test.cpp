#include "manager/numbers/number_lists.h"

#include <gtest/gtest.h>

#include <thread>

namespace qvmanager {
namespace {

std::size_t CallData(SharedNumberLists& lists) {
    std::size_t n = 0;
    lists.Locked([&](SharedNumberLists::Groups& g) { n = g.callData.size(); });
    return n;
}

TEST(SharedNumberLists, BillingKeepsFiftyAndCtiTrimsBeforeAdding) {
    SharedNumberLists lists;
    for (int i = 0; i < 51; ++i) ASSERT_TRUE(lists.AddCallDataBilling({"co" + std::to_string(i), "", "", "", 0, 0}));
    EXPECT_EQ(CallData(lists), 50u);
    lists.Locked([](SharedNumberLists::Groups& g) { EXPECT_EQ(g.callData.front().co, "co1"); });

    SharedNumberLists cti;
    for (int i = 0; i < 51; ++i) cti.AddCallDataCti({"co" + std::to_string(i), "", "", "", 0, 0});
    EXPECT_EQ(CallData(cti), 51u);
    cti.AddCallDataCti({"last", "", "", "", 0, 0});
    EXPECT_EQ(CallData(cti), 51u);
    cti.Locked([](SharedNumberLists::Groups& g) {
        EXPECT_EQ(g.callData.front().co, "co1");
        EXPECT_EQ(g.callData.back().co, "last");
    });
    ASSERT_TRUE(cti.ClearCallData());
    EXPECT_EQ(CallData(cti), 0u);
}

TEST(SharedNumberLists, DChannelTrimsBeforeAdding) {
    SharedNumberLists lists;
    for (int i = 0; i < 53; ++i) lists.AddDChannel({i, "e", "n", "KOLVEN_ZS000123"});
    lists.Locked([](SharedNumberLists::Groups& g) {
        EXPECT_EQ(g.dchannel.size(), 51u);
        EXPECT_EQ(g.dchannel.front().line, 2);
    });
}

TEST(SharedNumberLists, RepeatedPutsReplaceNumbers) {
    SharedNumberLists lists;
    lists.PutNetworkCall({"05.03.2024 09 15 00", "KOLVEN_ZW000002", "01", "a1", "b1", "0"});
    lists.PutNetworkCall({"05.03.2024 09 15 00", "KOLVEN_ZW000002", "01", "a2", "b2", "1"});
    lists.PutNetworkCall({"05.03.2024 09 15 00", "KOLVEN_ZW000002", "02", "a3", "b3", "0"});
    lists.PutDeviceNumber({"KOLVEN_ZM000045", "3", "111", 0});
    lists.PutDeviceNumber({"KOLVEN_ZM000045", "3", "222", 1});
    lists.Locked([](SharedNumberLists::Groups& g) {
        ASSERT_EQ(g.ipCalls.size(), 2u);
        EXPECT_EQ(g.ipCalls[0].numberA, "a2");
        EXPECT_EQ(g.ipCalls[0].numberB, "b2");
        EXPECT_EQ(g.ipCalls[0].direction, "1");  // the direction follows the later file too
        ASSERT_EQ(g.zmNumbers.size(), 1u);
        EXPECT_EQ(g.zmNumbers[0].number, "222");
        EXPECT_EQ(g.zmNumbers[0].incoming, 1);
    });
}

TEST(SharedNumberLists, NetworkCallsAreCapped) {
    SharedNumberLists lists;
    for (std::size_t i = 0; i < kMaxNetworkCalls + 5; ++i)
        lists.PutNetworkCall({"05.03.2024 09 15 00", "KOLVEN_ZW000002", std::to_string(i), "", "", "0"});
    lists.Locked([](SharedNumberLists::Groups& g) {
        EXPECT_EQ(g.ipCalls.size(), kMaxNetworkCalls);
        EXPECT_EQ(g.ipCalls.front().line, "5");
    });
}

TEST(SharedNumberLists, DeviceNumbersAreCappedAndWaitingEntriesAgeOut) {
    qv::platform::ManualClock clock;
    SharedNumberLists lists(std::chrono::milliseconds(5000), &clock);
    for (std::size_t i = 0; i < kMaxWaitingEntries + 3; ++i)
        lists.PutDeviceNumber({"KOLVEN_ZM" + std::to_string(100000 + i), "1", "5", 0});
    lists.Locked([](SharedNumberLists::Groups& g) {
        EXPECT_EQ(g.zmNumbers.size(), kMaxWaitingEntries);
        EXPECT_EQ(g.zmNumbers.front().deviceId, "KOLVEN_ZM100003");
    });
    lists.PutNetworkCall({"05.03.2024 09 15 00", "KOLVEN_ZW000002", "01", "a", "b", "0"});
    clock.Advance(kMaxWaitingAgeMs - 1000);
    lists.PutDeviceNumber({"KOLVEN_ZM000045", "2", "7", 0});  // refreshed just before the day is over
    clock.Advance(2000);
    lists.PutDeviceNumber({"KOLVEN_ZM000046", "2", "8", 0});
    lists.Locked([](SharedNumberLists::Groups& g) {
        EXPECT_TRUE(g.ipCalls.empty());
        ASSERT_EQ(g.zmNumbers.size(), 2u);
        EXPECT_EQ(g.zmNumbers[0].deviceId, "KOLVEN_ZM000045");
    });
}

TEST(SharedNumberLists, CallDataNoMatcherCanTakeAnyMoreIsDropped) {
    qv::platform::ManualClock clock(qv::platform::ManualClock::SleepMode::Advances, 0, 1700000000);
    SharedNumberLists lists(std::chrono::milliseconds(5000), &clock);
    lists.AddCallDataBilling({"old", "", "", "", 0, 0});
    clock.Advance(kCallDataMaxAgeMs);
    lists.AddCallDataBilling({"kept", "", "", "", 0, 0});
    lists.Locked([](SharedNumberLists::Groups& g) { EXPECT_EQ(g.callData.size(), 2u); });
    clock.Advance(1);
    lists.AddCallDataCti({"new", "", "", "", 0, 0});
    lists.Locked([&](SharedNumberLists::Groups& g) {
        ASSERT_EQ(g.callData.size(), 2u);
        EXPECT_EQ(g.callData[0].co, "kept");
        EXPECT_EQ(g.callData[0].arrivalMs, kCallDataMaxAgeMs);
        EXPECT_EQ(g.callData[1].arrival, 1700000000 + (kCallDataMaxAgeMs + 1) / 1000);
    });
}

TEST(SharedNumberLists, AnOperationThatCannotLockInTimeDoesNothing) {
    SharedNumberLists lists(std::chrono::milliseconds(20));
    std::atomic<bool> holding{false}, release{false};
    std::thread holder([&] {
        lists.Locked([&](SharedNumberLists::Groups&) {
            holding = true;
            while (!release) std::this_thread::yield();
        });
    });
    while (!holding) std::this_thread::yield();
    EXPECT_FALSE(lists.AddCallDataBilling({"co", "", "", "", 0, 0}));
    release = true;
    holder.join();
    EXPECT_EQ(CallData(lists), 0u);
}

}  // namespace
}  // namespace qvmanager
