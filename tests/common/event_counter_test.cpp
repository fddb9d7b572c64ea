#include "common/event_counter.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace qv;

TEST(CyclicCounter, EventFilesRunZeroToNinetyNine) {
    CyclicCounter c(100);
    for (std::uint32_t i = 0; i < 100; ++i) EXPECT_EQ(c.Next(), i);
    EXPECT_EQ(c.Next(), 0u);
}

TEST(CyclicCounter, CallInfoFilesStartAtOneAndReuseItAtThe91st) {
    CyclicCounter c(90, 1);
    EXPECT_EQ(c.Next(), 1u);
    std::uint32_t last = 0;
    for (int i = 2; i <= 90; ++i) last = c.Next();
    EXPECT_EQ(last, 0u);      // the 90th announcement
    EXPECT_EQ(c.Next(), 1u);  // the 91st
}

TEST(CyclicCounter, ConcurrentWritersShareEveryValueEvenly) {
    CyclicCounter c(100);
    std::mutex m;
    std::map<std::uint32_t, int> seen;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            std::map<std::uint32_t, int> mine;
            for (int i = 0; i < 1000; ++i) ++mine[c.Next()];
            std::lock_guard lock(m);
            for (auto [v, n] : mine) seen[v] += n;
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(seen.size(), 100u);
    for (auto [v, n] : seen) EXPECT_EQ(n, 80) << v;
}
