#include "server/console/tempdata_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/console/server_log.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvhttp {
namespace {

using namespace std::chrono_literals;
using qv::platform::WatchEvent;
using qv::test::WaitUntil;
using qv::test::WriteFileBytes;

// The names a subscriber was handed (files closed after writing), in order.
class Names {
public:
    void Add(const std::string& name) {
        std::lock_guard lock(mutex_);
        names_.push_back(name);
    }
    std::vector<std::string> Get() {
        std::lock_guard lock(mutex_);
        return names_;
    }
    bool Has(std::size_t count) { return Get().size() >= count; }
    TempDataWatch::Change Recorder() {
        return [this](WatchEvent kind, const std::string& name) {
            if (kind == WatchEvent::Written) Add(name);
        };
    }

private:
    std::mutex mutex_;
    std::vector<std::string> names_;
};

class TempDataWatchTest : public ::testing::Test {
protected:
    qv::test::TempFolder folder_{"qvtempwatch"};
    ServerLog log_{folder_.path()};
    std::filesystem::path temp_ = [this] {
        std::filesystem::create_directories(folder_ / "TempData");
        return folder_ / "TempData";
    }();
    TempDataWatch watch_{temp_, log_};
};

TEST_F(TempDataWatchTest, EverySubscriberGetsTheChangesInTheirOrder) {
    ASSERT_TRUE(watch_.watching());
    Names first, second;
    const std::uint64_t one = watch_.Subscribe(first.Recorder());
    const std::uint64_t two = watch_.Subscribe(second.Recorder());
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) {
        expected.push_back("f" + std::to_string(i));
        WriteFileBytes(temp_ / expected.back(), "x");
    }
    ASSERT_TRUE(WaitUntil([&] { return first.Has(60) && second.Has(60); }, 20s));
    EXPECT_EQ(first.Get(), expected);
    EXPECT_EQ(second.Get(), expected);
    watch_.Unsubscribe(one);
    watch_.Unsubscribe(two);
}

TEST_F(TempDataWatchTest, ACallbackMaySubscribeAndUnsubscribeOthersAndItself) {
    Names a, b, c;
    std::uint64_t idA = 0, idB = 0;
    std::atomic<std::uint64_t> idC{0};
    idA = watch_.Subscribe([&](WatchEvent kind, const std::string& name) {
        if (kind != WatchEvent::Written) return;
        a.Add(name);
        if (name == "a1") {
            idC = watch_.Subscribe(c.Recorder());  // gets the changes after this one
            watch_.Unsubscribe(idB);         // had not had this change yet: never gets one
        }
        if (name == "a2") watch_.Unsubscribe(idA);  // this call is its last
    });
    idB = watch_.Subscribe(b.Recorder());
    for (const char* name : {"a1", "a2", "a3"}) WriteFileBytes(temp_ / name, "x");
    ASSERT_TRUE(WaitUntil([&] { return c.Has(2); }, 20s));
    EXPECT_EQ(a.Get(), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(b.Get(), std::vector<std::string>{});
    EXPECT_EQ(c.Get(), (std::vector<std::string>{"a2", "a3"}));
    EXPECT_EQ(watch_.subscriptions(), 1u);
    watch_.Unsubscribe(idC);
}

TEST_F(TempDataWatchTest, UnsubscribeReturnsOnlyAfterTheRunningCallbackHasEnded) {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, release = false;
    std::atomic<bool> ended{false};
    const std::uint64_t id = watch_.Subscribe([&](WatchEvent kind, const std::string&) {
        if (kind != WatchEvent::Written) return;
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        ended = true;
    });
    WriteFileBytes(temp_ / "slow", "x");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return entered; }));
    }
    std::atomic<bool> returned{false}, endedBeforeReturn{false};
    std::jthread unsubscriber([&] {
        watch_.Unsubscribe(id);
        endedBeforeReturn = ended.load();
        returned = true;
    });
    // The subscription is gone from the list: Unsubscribe now waits for the callback.
    ASSERT_TRUE(WaitUntil([&] { return watch_.subscriptions() == 0; }, 20s));
    EXPECT_FALSE(returned.load());
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    unsubscriber.join();
    EXPECT_TRUE(endedBeforeReturn);
}

TEST_F(TempDataWatchTest, AfterUnsubscribeNoCallbackTouchesWhatItsOwnerFreed) {
    // Files are written all the while; each round a subscriber unsubscribes
    // while its callback is busy with a change and then frees what the
    // callback writes to: a callback still running, or one run later, is a
    // use after free the sanitizer reports (a later one is also counted).
    std::atomic<bool> writing{true};
    std::jthread writer([&] {
        for (int i = 0; writing; ++i) WriteFileBytes(temp_ / ("s" + std::to_string(i % 8)), "x");
    });
    std::atomic<int> late{0};
    for (int round = 0; round < 200; ++round) {
        struct Owned {
            std::atomic<bool> gone{false};
            std::atomic<bool> busy{false};
            std::vector<std::string> names;
        };
        auto owned = std::make_unique<Owned>();
        Owned* target = owned.get();
        const std::uint64_t id = watch_.Subscribe([target, &late](WatchEvent, const std::string& name) {
            if (target->gone) ++late;
            target->busy = true;
            for (int i = 0; i < 2000; ++i) target->names.push_back(name);
            target->names.clear();
            target->busy = false;
        });
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!owned->busy && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        ASSERT_TRUE(owned->busy) << round;
        watch_.Unsubscribe(id);
        owned->gone = true;
        owned.reset();
    }
    writing = false;
    writer.join();
    EXPECT_EQ(late, 0);
    EXPECT_EQ(watch_.subscriptions(), 0u);
}

}  // namespace
}  // namespace qvhttp
