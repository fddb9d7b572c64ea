// A recording waiting for late call data does not hold up the recording
// behind it: with a pool of one mover, the second recording (its call data
// already there) is stored while the first still waits.
#include <gtest/gtest.h>

#include "common/record_trailer.h"
#include "manager/mover_pool.h"
#include "manager/numbers/call_matcher.h"
#include "manager/recording_mover.h"
#include "tests/manager/fixtures.h"
#include "tests/manager/mover_fixture.h"

namespace qvmanager {
namespace {

using namespace std::chrono_literals;

class WaitingMover : public MoverFixture {};

TEST_F(WaitingMover, TheNextRecordingIsStoredWhileOneWaitsForCallData) {
    SetSettings([](qv::SettingsData& d) { d.numberSource = 1; });
    qv::platform::ManualClock clock(qv::platform::ManualClock::SleepMode::Blocks, 0, 1700000000);
    SharedNumberLists lists(5000ms, &clock);
    CallMatcher matcher(lists, log_, data_, &clock);
    MoveFileTh mover(settings_, store_, callInfo_, log_, MoverHooks{&matcher, nullptr, nullptr});
    MoverPool pool(1, 8, [&](const MoverJob& job) { mover.Execute(job); });

    const std::string waiting = qvtest::RawName('0', qvtest::Start(5, 3, 2024, 9, 15, 0), qvtest::kZsDevice, 1);
    const std::string joined = qvtest::RawName('0', qvtest::Start(5, 3, 2024, 9, 16, 0), qvtest::kZsDevice, 2);
    const std::string first = qvtest::RawRecording(false, 2 * 16000, 1), second = qvtest::RawRecording(false, 2 * 16000, 2);
    qv::test::WriteFileBytes(temp_ / waiting, first);
    qv::test::WriteFileBytes(temp_ / joined, second);
    lists.AddCallDataBilling({"CO2", "202", "4951234567", "", 0});

    ASSERT_EQ(pool.Submit({waiting, "CO1", qv::DeviceKind::ZS, false}), MoverPool::SubmitResult::Queued);
    ASSERT_TRUE(clock.WaitForSleepers(1, 10s));  // the first recording waits for its call data
    ASSERT_EQ(pool.Submit({joined, "CO2", qv::DeviceKind::ZS, false}), MoverPool::SubmitResult::Queued);
    ASSERT_TRUE(qv::test::WaitUntil([&] { return !std::filesystem::exists(temp_ / joined); }, 10s)) << Log();
    EXPECT_EQ(qv::test::ReadFileBytes(Day() / "CO2091600.wav"), second + qv::StoredTrailerBytes("4951234567", "202", ""));
    EXPECT_TRUE(std::filesystem::exists(temp_ / waiting));

    // Its tries run out as time passes (a step while it is awake only moves its next wake-up).
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::filesystem::exists(temp_ / waiting) && std::chrono::steady_clock::now() < deadline)
        if (clock.WaitForSleepers(1, 20ms)) clock.Advance(kCallDataTryIntervalMs);
    ASSERT_FALSE(std::filesystem::exists(temp_ / waiting)) << Log();
    pool.WaitIdle();
    EXPECT_EQ(qv::test::ReadFileBytes(Day() / "CO1091500.wav"), first + qv::StoredTrailerBytes("", "", ""));
}

}  // namespace
}  // namespace qvmanager
