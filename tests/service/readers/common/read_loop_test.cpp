// The read loop every USB reader runs: how each read's outcome is sorted and
// what the reader's policy is asked to do with it, in order, with the loop's
// own log lines, resets, pauses and the close at the end.
#include "service/capture/readers/common/read_loop.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "tests/service/readers/e1_fixture.h"

namespace qvservice::readers::test {
namespace {

// A policy that writes down every call; it stops the loop after `stopAfter` reads.
class RecordingPolicy final : public ReadPolicy {
public:
    std::vector<std::string> events;
    bool resets = true;
    int stopAfter = -1;
    std::stop_source* stop = nullptr;

    void BeforeRead() override { events.push_back("before"); }
    void Data(std::span<const std::uint8_t> bytes) override {
        events.push_back("data " + std::to_string(bytes.size()) + " last " + std::to_string(bytes.back()));
    }
    void NoData() override { events.push_back("none"); }
    bool ResetsOnNoData() const override { return resets; }
    void Lost(std::span<const std::uint8_t> bytes, bool emptySinceData) override {
        events.push_back("lost " + std::to_string(bytes.size()) + (emptySinceData ? " after empty" : ""));
    }
    void AfterRead() override {
        events.push_back("after");
        if (--stopAfter == 0) stop->request_stop();
    }
    void Stopped() override { events.push_back("stopped"); }
    void Log(const std::string& line) const override { logged.push_back(line); }
    mutable std::vector<std::string> logged;
};

struct LoopRun {
    std::vector<std::string> events;
    std::vector<std::string> logged;
    std::int64_t sleptMs = 0;
    int resets = 0;
    bool closed = false;
};

// The loop over a device that answers each read with the next result, then
// with an I/O error.
LoopRun RunLoop(const ReadLoopSettings& settings, std::vector<ftdi::ReadResult> results, bool resets = true,
                int stopAfter = -1) {
    RecordingPolicy policy;
    policy.resets = resets;
    policy.stopAfter = stopAfter;
    std::stop_source stop;
    policy.stop = &stop;
    ScriptedDevice device;
    device.results.assign(results.begin(), results.end());
    qv::platform::ManualClock clock;
    ReadLoop(settings, policy, device, clock, stop.get_token());
    return {policy.events, policy.logged, clock.NowMs(), device.resets, device.closed};
}

using Events = std::vector<std::string>;

TEST(ReadLoopTest, EachOutcomeIsSortedByStatusAndLength) {
    struct Case {
        ftdi::ReadResult read;
        bool onlyIoErrorLoses;
        ReadOutcome expected;
    };
    const Case cases[] = {
        {{ftdi::FtStatus::Ok, 64, 0}, false, ReadOutcome::Full},
        {{ftdi::FtStatus::Ok, 65, 0}, false, ReadOutcome::Full},  // never more than the buffer
        {{ftdi::FtStatus::Ok, 63, 0}, false, ReadOutcome::Short},
        {{ftdi::FtStatus::Ok, 1, 0}, false, ReadOutcome::Short},
        {{ftdi::FtStatus::Ok, 0, 0}, false, ReadOutcome::None},
        {{ftdi::FtStatus::IoError, 0, 0}, false, ReadOutcome::Lost},
        {{ftdi::FtStatus::IoError, 64, 0}, true, ReadOutcome::Lost},
        {{ftdi::FtStatus::InvalidHandle, 0, 0}, false, ReadOutcome::Lost},
        {{ftdi::FtStatus::InvalidHandle, 0, 0}, true, ReadOutcome::Failed},
        {{ftdi::FtStatus::DeviceNotFound, 10, 0}, true, ReadOutcome::Failed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SortRead(c.read, 64, c.onlyIoErrorLoses), c.expected)
            << static_cast<int>(c.read.status) << " " << c.read.bytes << " " << c.onlyIoErrorLoses;
}

TEST(ReadLoopTest, AFrameKindTakesFullReadsDropsShortOnesAndEndsAtTheLoss) {
    const ReadLoopSettings settings{.readBytes = 8, .noDataPauseMs = 10000};
    const LoopRun run = RunLoop(settings, {{ftdi::FtStatus::Ok, 8}, {ftdi::FtStatus::Ok, 5}, {ftdi::FtStatus::Ok, 8},
                                       {ftdi::FtStatus::InvalidHandle, 3}});
    EXPECT_EQ(run.events, (Events{"before", "data 8 last 8", "after", "before", "after", "before", "data 8 last 8",
                                  "after", "before", "lost 3"}));
    EXPECT_TRUE(run.logged.empty());
    EXPECT_EQ(run.sleptMs, 0);
    EXPECT_EQ(run.resets, 0);
    EXPECT_FALSE(run.closed);  // the kind's Lost decides about its device
}

TEST(ReadLoopTest, AStreamKindTakesShortReadsAsData) {
    const ReadLoopSettings settings{.readBytes = 8, .shortReadsAreData = true, .noDataPauseMs = 10000};
    const LoopRun run = RunLoop(settings, {{ftdi::FtStatus::Ok, 5}, {ftdi::FtStatus::Ok, 8}});
    EXPECT_EQ(run.events, (Events{"before", "data 5 last 5", "after", "before", "data 8 last 8", "after", "before",
                                  "lost 0"}));
}

TEST(ReadLoopTest, AnEmptyReadLogsResetsAndPausesAndIsRememberedUntilTheNextData) {
    const ReadLoopSettings settings{.readBytes = 8, .noDataText = "nothing came", .noDataPauseMs = 10000};
    const LoopRun empty = RunLoop(settings, {{ftdi::FtStatus::Ok, 0}, {ftdi::FtStatus::Ok, 5}});
    // A dropped short read is no data: the empty read still counts at the loss.
    EXPECT_EQ(empty.events, (Events{"before", "none", "after", "before", "after", "before",
                                    "lost 0 after empty"}));
    EXPECT_EQ(empty.logged, Events{"nothing came"});
    EXPECT_EQ(empty.sleptMs, 10000);
    EXPECT_EQ(empty.resets, 1);

    const LoopRun data = RunLoop(settings, {{ftdi::FtStatus::Ok, 0}, {ftdi::FtStatus::Ok, 8}});
    EXPECT_EQ(data.events.back(), "lost 0");

    // A kind that resets only in USB mode: no line, no reset, the pause all the same.
    const LoopRun quiet = RunLoop(settings, {{ftdi::FtStatus::Ok, 0}}, false);
    EXPECT_EQ(quiet.events, (Events{"before", "none", "after", "before", "lost 0 after empty"}));
    EXPECT_TRUE(quiet.logged.empty());
    EXPECT_EQ(quiet.resets, 0);
    EXPECT_EQ(quiet.sleptMs, 10000);
}

TEST(ReadLoopTest, AFailedReadOfAKindThatLosesOnlyOnIoErrorIsLoggedOncePerRunAndRetried) {
    const ReadLoopSettings settings{.readBytes = 8, .onlyIoErrorLoses = true, .noDataPauseMs = 14000};
    const LoopRun run = RunLoop(settings, {{ftdi::FtStatus::InvalidHandle, 0}, {ftdi::FtStatus::InvalidHandle, 0},
                                       {ftdi::FtStatus::Ok, 8}, {ftdi::FtStatus::DeviceNotFound, 0}});
    EXPECT_EQ(run.events, (Events{"before", "after", "before", "after", "before", "data 8 last 8", "after", "before",
                                  "after", "before", "lost 0"}));
    EXPECT_EQ(run.logged, (Events{std::string("Ошибка чтения устройства: ") + ftdi::FtStatusName(ftdi::FtStatus::InvalidHandle),
                                  std::string("Ошибка чтения устройства: ") + ftdi::FtStatusName(ftdi::FtStatus::DeviceNotFound)}));
    EXPECT_EQ(run.sleptMs, 3 * kFailedReadPauseMs);
}

TEST(ReadLoopTest, DroppedRingBytesAreLoggedOncePerRunUnlessTheKindKeepsQuiet) {
    const std::vector<ftdi::ReadResult> steps{{ftdi::FtStatus::Ok, 8, 100}, {ftdi::FtStatus::Ok, 8, 50}, {ftdi::FtStatus::Ok, 8, 0},
                                  {ftdi::FtStatus::Ok, 8, 7}};
    const ReadLoopSettings noting{.readBytes = 8};
    EXPECT_EQ(RunLoop(noting, steps).logged,
              (Events{"Потеряно 100 байт потока: приём не успевал за устройством",
                      "Потеряно 7 байт потока: приём не успевал за устройством"}));
    const ReadLoopSettings quiet{.readBytes = 8, .noteOverruns = false};
    EXPECT_TRUE(RunLoop(quiet, steps).logged.empty());
}

TEST(ReadLoopTest, AStopEndsTheLoopWithStoppedAndTheClose) {
    const ReadLoopSettings settings{.readBytes = 8};
    const LoopRun run = RunLoop(settings, {{ftdi::FtStatus::Ok, 8}, {ftdi::FtStatus::Ok, 8}}, true, 1);
    EXPECT_EQ(run.events, (Events{"before", "data 8 last 8", "after", "stopped"}));
    EXPECT_TRUE(run.closed);
}

}  // namespace
}  // namespace qvservice::readers::test
