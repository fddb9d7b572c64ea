#include "manager/settings_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "manager/numbers/number_lists.h"
#include "tests/manager/fixtures.h"
#include "tests/support/temp_folder.h"

namespace qvmanager {
namespace {

using namespace qvtest;
using namespace std::chrono_literals;
using qv::test::ReadFileBytes;
using qv::test::WaitUntil;
using qv::test::WriteFileBytes;

// A worker task that counts how many of its kind exist and were made.
struct Counter {
    std::atomic<int> alive{0}, made{0};
};
class CountingTask final : public BackgroundTask {
public:
    explicit CountingTask(Counter& c) : c_(c) {
        ++c_.alive;
        ++c_.made;
    }
    ~CountingTask() override { --c_.alive; }

private:
    Counter& c_;
};

class LoaderTest : public ::testing::Test {
protected:
    static fs::path Folder() {
        return qv::test::UniqueTestPath("qv-loader");
    }
    void SetUp() override {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        loader_.reset();
        fs::remove_all(folder_);
    }

    void StartLoader() {
        TaskFactories f;
        f.billing = [this](const Settings&) { return std::make_unique<CountingTask>(billing_); };
        f.cti = [this](const Settings&) { return std::make_unique<CountingTask>(cti_); };
        f.retention = [this](const Settings&) { return std::make_unique<CountingTask>(retention_); };
        loader_ = std::make_unique<GetDataTh>(store_, lists_, log_,
                                              GetDataTh::Options{folder_, f, [this](const SettingsSnapshot&) { ++onLoaded_; }});
        ASSERT_TRUE(loader_->Start());
    }
    // Rewrites `data` and waits for the load it causes.
    void Rewrite(const std::function<void(qv::SettingsData&)>& change) {
        const int before = loader_->completedLoads();
        WriteSettings(folder_, change);
        ASSERT_TRUE(WaitUntil([&] { return loader_->completedLoads() > before; }, 30s));
    }

    fs::path folder_ = Folder();
    SettingsStore store_;
    SharedNumberLists lists_;
    ManagerLog log_{folder_};
    Counter billing_, cti_, retention_;
    std::atomic<int> onLoaded_{0};
    std::unique_ptr<GetDataTh> loader_;
};

TEST_F(LoaderTest, WithoutDataNothingIsLoadedOrStartedAndTheIniIsCreated) {
    StartLoader();
    EXPECT_FALSE(store_.Get()->dataLoaded);
    EXPECT_EQ(cti_.made, 0);
    EXPECT_EQ(onLoaded_, 0);
    EXPECT_EQ(ReadFileBytes(folder_ / "sql server.ini"),
              "servername = \r\nwindows authorization = \r\nuser = \r\npassword = \r\n");
}

TEST_F(LoaderTest, LoadsAtStartAndAgainWhenDataIsReplaced) {
    WriteSettings(folder_, [](qv::SettingsData& d) {
        d.storageRoot = "/srv/calls";
        d.minimumLength = 3;
    });
    WriteFileBytes(folder_ / "sql server.ini",
                   "servername = SQL1\r\nwindows authorization = true\r\nuser = \r\npassword = \r\n");
    StartLoader();
    SettingsSnapshot first = store_.Get();
    EXPECT_TRUE(first->dataLoaded);
    EXPECT_EQ(first->data.storageRoot, "/srv/calls");
    EXPECT_EQ(first->data.minimumLength, 3);
    EXPECT_EQ(first->sql.serverName, "SQL1");
    EXPECT_TRUE(first->sql.windowsAuthorization);

    Rewrite([](qv::SettingsData& d) { d.minimumLength = 7; });
    EXPECT_EQ(store_.Get()->data.minimumLength, 7);
    EXPECT_EQ(first->data.minimumLength, 3);  // a snapshot in use never changes
    EXPECT_GE(onLoaded_, 2);
}

TEST_F(LoaderTest, ATruncatedDataFileChangesNothing) {
    WriteSettings(folder_, [](qv::SettingsData& d) { d.minimumLength = 4; });
    StartLoader();
    const std::string whole = ReadFileBytes(folder_ / "data");
    const int loads = loader_->completedLoads();
    WriteFileBytes(folder_ / "data", whole.substr(0, whole.size() / 2));
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(folder_ / "QVManager.log").find("Настройки не прочитаны") !=
                                       std::string::npos; },
                          30s));
    EXPECT_EQ(loader_->completedLoads(), loads);
    EXPECT_EQ(store_.Get()->data.minimumLength, 4);
}

TEST_F(LoaderTest, StartsAndStopsTheWorkerTasksAsTheSettingsAsk) {
    lists_.AddCallDataBilling({"co", "", "", "", 0, 0});
    WriteSettings(folder_, [](qv::SettingsData& d) { d.numberSource = 0; });
    StartLoader();
    EXPECT_EQ(cti_.alive, 1);  // in every mode, from the first load on
    EXPECT_EQ(billing_.alive, 0);
    EXPECT_EQ(retention_.alive, 0);

    struct Step {
        std::int32_t source;
        const char* billingFolder;
        std::int32_t days, quota;
        int billingAlive, billingMade, retentionAlive, retentionMade;
    } steps[] = {
        {1, "/b", 0, 100, 1, 1, 0, 0},   // billing on
        {1, "/b", 30, 100, 1, 1, 1, 1},  // retention on by days
        {3, "/b", 30, 90, 0, 1, 1, 2},   // billing off; retention restarted with the quota
        {1, "/b", 30, 90, 1, 2, 1, 2},   // billing on again
        {1, "/c", 30, 90, 1, 3, 1, 2},   // a new billing folder restarts it
        {1, "/c", 0, 100, 1, 3, 0, 2},   // retention off
    };
    for (const Step& s : steps) {
        Rewrite([&](qv::SettingsData& d) {
            d.numberSource = s.source;
            d.billingFolder = s.billingFolder;
            d.retentionDays = s.days;
            d.quotaPercent = s.quota;
        });
        EXPECT_EQ(billing_.alive, s.billingAlive);
        EXPECT_EQ(billing_.made, s.billingMade);
        EXPECT_EQ(retention_.alive, s.retentionAlive);
        EXPECT_EQ(retention_.made, s.retentionMade);
    }
    EXPECT_EQ(cti_.made, 1);  // never restarted
    lists_.Locked([](SharedNumberLists::Groups& g) { EXPECT_TRUE(g.callData.empty()); });
    loader_->Stop();
    EXPECT_EQ(billing_.alive + cti_.alive + retention_.alive, 0);
}

}  // namespace
}  // namespace qvmanager
