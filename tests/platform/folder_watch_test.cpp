#include "platform/watch/folder_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"
#include "tests/support/proc_view.h"

using namespace qv::platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Change = WatchBatch::Change;

// What a watch reported, filled from the watch thread.
class Recorder {
public:
    FolderWatch::Callback Callback() {
        return [this](WatchEvent kind, const std::string& name) {
            std::lock_guard lock(mutex_);
            changes_.push_back({kind, name});
        };
    }
    std::vector<Change> Changes() {
        std::lock_guard lock(mutex_);
        return changes_;
    }
    bool WaitFor(const Change& wanted) {
        return qv::test::WaitUntil(
            [&] {
                auto all = Changes();
                return std::find(all.begin(), all.end(), wanted) != all.end();
            },
            20s);
    }
    bool Contains(const std::string& name) {
        for (const auto& c : Changes()) {
            if (c.name == name) return true;
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<Change> changes_;
};

class FolderWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = qv::test::UniqueTestPath("qvwatch");
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "TempData");
        folder_ = dir_ / "TempData";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::unique_ptr<FolderWatch> Watch(WatchEvents events = kWrittenOrMovedIn) {
        auto watch = FolderWatch::Start(folder_, {events, "TestWatch"}, recorder_.Callback());
        EXPECT_TRUE(watch) << (watch ? "" : watch.error().message);
        return watch ? std::move(*watch) : nullptr;
    }

    // A marker written last: once it is seen, everything before it was too.
    void Sync() {
        qv::test::WriteFileBytes(folder_ / "zz-sync", "x");
        ASSERT_TRUE(recorder_.WaitFor({WatchEvent::Written, "zz-sync"}));
    }

    fs::path dir_, folder_;
    Recorder recorder_;
};

TEST_F(FolderWatchTest, ReportsCloseAfterWrite) {
    auto watch = Watch();
    ASSERT_TRUE(watch);
    qv::test::WriteFileBytes(folder_ / "numberzm1", "12345");
    EXPECT_TRUE(recorder_.WaitFor({WatchEvent::Written, "numberzm1"}));
}

TEST_F(FolderWatchTest, ReportsRenameIntoTheFolderAndWithinIt) {
    auto watch = Watch();
    ASSERT_TRUE(watch);
    qv::test::WriteFileBytes(dir_ / "outside", "a");
    fs::rename(dir_ / "outside", folder_ / "data");
    EXPECT_TRUE(recorder_.WaitFor({WatchEvent::MovedIn, "data"}));

    qv::test::WriteFileBytes(folder_ / "3 recording.wav", "RIFF");
    fs::rename(folder_ / "3 recording.wav", folder_ / "0 recording.wav");
    EXPECT_TRUE(recorder_.WaitFor({WatchEvent::MovedIn, "0 recording.wav"}));
    Sync();
    for (const auto& c : recorder_.Changes()) {
        EXPECT_NE(c.kind, WatchEvent::MovedOut) << "not asked for: " << c.name;
    }
}

TEST_F(FolderWatchTest, FileOnlyReadGivesNoEvent) {
    qv::test::WriteFileBytes(folder_ / "ZM", "slots");
    auto watch = Watch(kWrittenOrMovedIn | WatchEvent::Created | WatchEvent::Deleted | WatchEvent::MovedOut);
    ASSERT_TRUE(watch);
    EXPECT_EQ(qv::test::ReadFileBytes(folder_ / "ZM"), "slots");
    Sync();
    EXPECT_FALSE(recorder_.Contains("ZM"));
}

TEST_F(FolderWatchTest, WritesToAFileKeptOpenAreModifiedWhenAskedFor) {
    auto watch = Watch(kWrittenOrMovedIn | WatchEvent::Modified);
    ASSERT_TRUE(watch);
    int fd = ::open((folder_ / "3 growing.wav").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "one second", 10), 10);
    EXPECT_TRUE(recorder_.WaitFor({WatchEvent::Modified, "3 growing.wav"})) << "reported while still open";
    const auto beforeClose = recorder_.Changes();
    EXPECT_EQ(std::find(beforeClose.begin(), beforeClose.end(), Change{WatchEvent::Written, "3 growing.wav"}),
              beforeClose.end());
    ::close(fd);
    EXPECT_TRUE(recorder_.WaitFor({WatchEvent::Written, "3 growing.wav"}));
    EXPECT_STREQ(WatchEventName(WatchEvent::Modified), "modified");
}

TEST_F(FolderWatchTest, OptionalKindsCreateDeleteAndOldNameOfARename) {
    auto watch = Watch(WatchEvent::Created | WatchEvent::Deleted | WatchEvent::MovedOut | WatchEvent::MovedIn);
    ASSERT_TRUE(watch);
    int fd = ::open((folder_ / "3a.wav").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(recorder_.WaitFor({WatchEvent::Created, "3a.wav"})) << "reported while still open";
    ::close(fd);
    fs::rename(folder_ / "3a.wav", folder_ / "0a.wav");
    EXPECT_TRUE(recorder_.WaitFor({WatchEvent::MovedOut, "3a.wav"}));
    EXPECT_TRUE(recorder_.WaitFor({WatchEvent::MovedIn, "0a.wav"}));
    fs::remove(folder_ / "0a.wav");
    EXPECT_TRUE(recorder_.WaitFor({WatchEvent::Deleted, "0a.wav"}));
    fs::create_directory(folder_ / "subfolder");
    fd = ::open((folder_ / "last").c_str(), O_CREAT | O_WRONLY, 0644);
    ::close(fd);
    ASSERT_TRUE(recorder_.WaitFor({WatchEvent::Created, "last"}));
    EXPECT_FALSE(recorder_.Contains("subfolder")) << "directories are not reported";
    auto all = recorder_.Changes();
    for (const auto& c : all) EXPECT_NE(c.kind, WatchEvent::Written) << "not asked for: " << c.name;
}

TEST_F(FolderWatchTest, StopWhileIdleReturnsAndIsIdempotent) {
    auto watch = Watch();
    ASSERT_TRUE(watch);
    watch->Stop();
    watch->Stop();
    qv::test::WriteFileBytes(folder_ / "after", "x");
    watch.reset();
    EXPECT_FALSE(recorder_.Contains("after"));
}

TEST_F(FolderWatchTest, MissingFolderOrFileIsAClearError) {
    auto missing = FolderWatch::Start(dir_ / "nothere", {}, recorder_.Callback());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("nothere"), std::string::npos) << missing.error().message;

    qv::test::WriteFileBytes(dir_ / "plainfile", "x");
    auto notDir = FolderWatch::Start(dir_ / "plainfile", {}, recorder_.Callback());
    ASSERT_FALSE(notDir);
    EXPECT_NE(notDir.error().message.find("plainfile"), std::string::npos);

    EXPECT_FALSE(FolderWatch::Start(folder_, {}, nullptr));
}

using qv::test::ThreadNamed;

TEST_F(FolderWatchTest, WatchEndsQuietlyWhenTheFolderGoes) {
    FolderWatch::Options options;
    options.threadName = "GoneFolderWatch";
    auto watch = FolderWatch::Start(folder_, options, recorder_.Callback());
    ASSERT_TRUE(watch) << watch.error().message;
    qv::test::WriteFileBytes(folder_ / "before", "x");
    ASSERT_TRUE(recorder_.WaitFor({WatchEvent::Written, "before"}));
    ASSERT_TRUE(ThreadNamed("GoneFolderWatch"));

    // The folder goes: the thread ends by itself, before any Stop.
    fs::remove_all(folder_);
    EXPECT_TRUE(qv::test::WaitUntil([] { return !ThreadNamed("GoneFolderWatch"); }, 20s));
    // A new folder of the same name is not the one watched: nothing more is reported.
    fs::create_directories(folder_);
    qv::test::WriteFileBytes(folder_ / "after", "x");
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(recorder_.Contains("after"));
    EXPECT_EQ(recorder_.Changes(), (std::vector<Change>{{WatchEvent::Written, "before"}}));
    (*watch)->Stop();  // joins the ended thread
    (*watch)->Stop();
}

TEST_F(FolderWatchTest, LostEventsRunTheRescanCallback) {
    // Fill the kernel's queue past its limit while the callback is held up,
    // then let it go: the watch must see the overflow and ask for a rescan.
    long limit = std::stol(qv::test::ReadFileBytes("/proc/sys/fs/inotify/max_queued_events"));
    if (limit <= 0 || limit > 1'000'000) GTEST_SKIP() << "queue limit " << limit;

    std::atomic<bool> released{false};
    std::atomic<int> rescans{0};
    std::atomic<bool> inCallback{false};
    auto watch = FolderWatch::Start(
        folder_, {},
        [&](WatchEvent, const std::string&) {
            inCallback = true;
            while (!released) std::this_thread::sleep_for(1ms);
        },
        [&] { ++rescans; });
    ASSERT_TRUE(watch) << watch.error().message;
    // Lets the callback go on every way out of this test, before the watch stops.
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } release{released};

    qv::test::WriteFileBytes(folder_ / "first", "x");
    ASSERT_TRUE(qv::test::WaitUntil([&] { return inCallback.load(); }, 20s));
    // Alternate two names so the kernel cannot merge repeated records.
    for (long i = 0; i < limit + 100; ++i) {
        int fd = ::open((folder_ / (i % 2 ? "a" : "b")).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    released = true;
    EXPECT_TRUE(qv::test::WaitUntil([&] { return rescans.load() > 0; }, 60s));
    (*watch)->Stop();
}

// --- the buffer parser, fed records as the kernel lays them out ---

void AddRecord(std::vector<std::byte>& buffer, std::uint32_t mask, const std::string& name, int wd = 1,
               std::uint32_t padTo = 16) {
    std::uint32_t len = name.empty() ? 0 : static_cast<std::uint32_t>((name.size() / padTo + 1) * padTo);
    inotify_event header{};
    header.wd = wd;
    header.mask = mask;
    header.len = len;
    std::size_t at = buffer.size();
    buffer.resize(at + sizeof header + len, std::byte{0});
    std::memcpy(buffer.data() + at, &header, sizeof header);
    std::memcpy(buffer.data() + at + sizeof header, name.data(), name.size());
}

TEST(InotifyParser, MapsKindsAndKeepsKernelOrder) {
    std::vector<std::byte> buf;
    AddRecord(buf, IN_CREATE, "3 a.wav");
    AddRecord(buf, IN_CLOSE_WRITE, "numberzm7");
    AddRecord(buf, IN_MOVED_FROM, "3 a.wav");
    AddRecord(buf, IN_MOVED_TO, "0 a.wav");
    AddRecord(buf, IN_DELETE, "old");
    AddRecord(buf, IN_CREATE | IN_ISDIR, "folder");

    struct Case {
        WatchEvents wanted;
        std::vector<Change> expected;
    };
    const WatchEvents all = kWrittenOrMovedIn | WatchEvent::Created | WatchEvent::Deleted | WatchEvent::MovedOut;
    const Case cases[] = {
        {kWrittenOrMovedIn, {{WatchEvent::Written, "numberzm7"}, {WatchEvent::MovedIn, "0 a.wav"}}},
        {Only(WatchEvent::MovedIn), {{WatchEvent::MovedIn, "0 a.wav"}}},
        {all,
         {{WatchEvent::Created, "3 a.wav"},
          {WatchEvent::Written, "numberzm7"},
          {WatchEvent::MovedOut, "3 a.wav"},
          {WatchEvent::MovedIn, "0 a.wav"},
          {WatchEvent::Deleted, "old"}}},
        {0, {}},
    };
    for (const auto& c : cases) {
        WatchBatch batch = ParseInotifyBuffer(buf, c.wanted);
        EXPECT_EQ(batch.changes, c.expected) << "wanted " << c.wanted;
        EXPECT_FALSE(batch.overflow);
        EXPECT_FALSE(batch.folderGone);
        EXPECT_FALSE(batch.truncated);
    }
}

TEST(InotifyParser, OverflowRecordAsksForARescan) {
    std::vector<std::byte> buf;
    AddRecord(buf, IN_CLOSE_WRITE, "data");
    AddRecord(buf, IN_Q_OVERFLOW, "", -1);
    WatchBatch batch = ParseInotifyBuffer(buf, kWrittenOrMovedIn);
    EXPECT_TRUE(batch.overflow);
    ASSERT_EQ(batch.changes.size(), 1u);
    EXPECT_EQ(batch.changes[0].name, "data");
}

TEST(InotifyParser, FolderGoneAndTruncatedBuffers) {
    std::vector<std::byte> gone;
    AddRecord(gone, IN_DELETE_SELF, "");
    AddRecord(gone, IN_IGNORED, "");
    EXPECT_TRUE(ParseInotifyBuffer(gone, kWrittenOrMovedIn).folderGone);

    std::vector<std::byte> buf;
    AddRecord(buf, IN_CLOSE_WRITE, "whole");
    AddRecord(buf, IN_CLOSE_WRITE, "cut-off-name");
    for (std::size_t cut : {buf.size() - 1, buf.size() - 20, std::size_t{3}}) {
        std::span<const std::byte> part(buf.data(), cut);
        WatchBatch batch = ParseInotifyBuffer(part, kWrittenOrMovedIn);
        EXPECT_TRUE(batch.truncated) << cut;
        for (const auto& c : batch.changes) EXPECT_EQ(c.name, "whole") << cut;
    }
    EXPECT_TRUE(ParseInotifyBuffer({}, kWrittenOrMovedIn).changes.empty());
}

TEST(InotifyParser, NameWithoutTerminatorStopsAtRecordEnd) {
    std::vector<std::byte> buf;
    AddRecord(buf, IN_MOVED_TO, "abcdefghijklmnop", 1, 16);  // padded to 32
    // Overwrite the padding with letters: the name must still end at the record.
    inotify_event header;
    std::memcpy(&header, buf.data(), sizeof header);
    for (std::size_t i = 0; i < header.len; ++i) buf[sizeof header + i] = std::byte{'x'};
    AddRecord(buf, IN_MOVED_TO, "next");
    WatchBatch batch = ParseInotifyBuffer(buf, kWrittenOrMovedIn);
    ASSERT_EQ(batch.changes.size(), 2u);
    EXPECT_EQ(batch.changes[0].name, std::string(header.len, 'x'));
    EXPECT_EQ(batch.changes[1].name, "next");
}

}  // namespace
