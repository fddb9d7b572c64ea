// Eight movers storing recordings with their rows while retention deletes
// old recordings and their rows through the same Records.db writer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "manager/call_info_writer.h"
#include "manager/database/call_row_sink.h"
#include "manager/record_store.h"
#include "manager/recording_mover.h"
#include "manager/retention/delete_file_th.h"
#include "tests/manager/fixtures.h"
#include "tests/manager/retention/retention_fixture.h"

namespace qvmanager {
namespace {

TEST(RetentionWithMovers, EightMoversAndRetentionLoseNoRow) {
    constexpr int kMovers = 8, kPerMover = 25, kOldDays = 6, kOldPerDay = 30;
    test::RetentionFixture f;  // today 17.03.2024, database on

    // Old recordings, every fifth kept by its mark.
    int oldKept = 0;
    for (int d = 0; d < kOldDays; ++d)
        for (int i = 0; i < kOldPerDay; ++i) {
            char time[8];
            std::snprintf(time, sizeof time, "10%02d%02d", i / 60, i % 60);
            const bool kept = i % 5 == 0;
            oldKept += kept;
            f.Add("2024010" + std::to_string(d + 1), "Old", time, kept ? 'N' : 'I');
        }

    const fs::path temp = f.dataFolder() / "TempData";
    fs::create_directories(temp);
    RecordStore store(temp, f.locks(), false);
    CallInfoWriter callInfo(temp, f.locks());
    DatabaseSink sink(f.rows(), nullptr, f.log());
    NoNumberMatcher matcher;
    MoveFileTh mover(f.settings(), store, callInfo, f.log(), MoverHooks{&matcher, nullptr, &sink});

    std::atomic<bool> moversDone{false};
    std::atomic<int> passes{0};
    std::jthread retention([&] {
        auto retentionPasses = f.Passes(30, 100);
        do {
            retentionPasses.AgePass();
            ++passes;
        } while (!moversDone);
    });
    std::vector<std::jthread> movers;
    std::atomic<int> stored{0};
    for (int m = 0; m < kMovers; ++m)
        movers.emplace_back([&, m] {
            for (int i = 0; i < kPerMover; ++i) {
                const auto start = qvtest::Start(17, 3, 2024, 9, i / 60, i % 60);
                const std::string name = qvtest::RawName('0', start, qvtest::kZsDevice, m + 1);
                qv::test::WriteFileBytes(temp / name, qvtest::RawRecording(false, 2 * 16000, m * 100 + i));
                if (mover.Execute(MoverJob{name, "Line " + std::to_string(m), qv::DeviceKind::ZS, false}) ==
                    MoveOutcome::Stored)
                    ++stored;
            }
        });
    movers.clear();
    moversDone = true;
    retention.join();
    EXPECT_GE(passes.load(), 1);
    ASSERT_EQ(stored.load(), kMovers * kPerMover);

    // Every new recording is there once with its row.
    auto today = f.table().Select("20240317");
    ASSERT_TRUE(today);
    ASSERT_EQ(today->size(), static_cast<std::size_t>(kMovers * kPerMover));
    for (int m = 0; m < kMovers; ++m)
        for (int i = 0; i < kPerMover; ++i) {
            char time[8];
            std::snprintf(time, sizeof time, "09%02d%02d", i / 60, i % 60);
            const std::string line = "Line " + std::to_string(m);
            EXPECT_TRUE(fs::exists(f.voiceData() / "20240317" / (line + time + ".wav"))) << line << time;
            EXPECT_TRUE(f.HasRow("20240317", line, time)) << line << time;
        }
    // Of the old ones only the kept recordings and their rows are left.
    EXPECT_EQ(f.table().Count().value_or(-1), kMovers * kPerMover + oldKept);
    std::size_t oldFiles = 0;
    for (int d = 0; d < kOldDays; ++d)
        oldFiles += qvtest::CountFiles(f.voiceData() / ("2024010" + std::to_string(d + 1)),
                                       [](const std::string&) { return true; });
    EXPECT_EQ(oldFiles, static_cast<std::size_t>(oldKept));
    EXPECT_TRUE(qvtest::CountFiles(temp, [](const std::string& n) { return n.starts_with("0"); }) == 0);
}

}  // namespace
}  // namespace qvmanager
