// The read loop every USB reader runs: how each read's outcome is sorted and
// what the reader's policy is asked to do with it, in order, with the loop's
// own log lines, resets, pauses and the close at the end.
#include "service/capture/readers/common/read_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <stop_token>
#include <string>
#include <vector>

namespace qvservice::readers::test {
namespace {

namespace ftdi = qv::platform::ftdi;
using Bytes = std::vector<std::uint8_t>;

// One scripted read: what the device reports and the bytes it brings.
struct Step {
    ftdi::FtStatus status = ftdi::FtStatus::Ok;
    std::size_t bytes = 0;
    std::uint64_t lost = 0;
};

// A device that answers each read with the next step (bytes numbered from
// 1), then, when the script is done, reports an I/O error.
class StepDevice final : public ftdi::FtdiDevice {
public:
    explicit StepDevice(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {}
    std::vector<std::string>* events = nullptr;
    bool closed = false;

    ftdi::FtStatus SetBaudRate(std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus SetDataCharacteristics(ftdi::WordLength, ftdi::StopBits, ftdi::Parity) override {
        return ftdi::FtStatus::Ok;
    }
    ftdi::FtStatus SetTimeouts(std::uint32_t, std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus SetUsbParameters(std::uint32_t, std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::ReadResult Read(std::span<std::uint8_t> buffer) override {
        if (steps_.empty()) return {ftdi::FtStatus::IoError, 0, 0};
        const Step s = steps_.front();
        steps_.pop_front();
        for (std::size_t i = 0; i < std::min(s.bytes, buffer.size()); ++i) buffer[i] = static_cast<std::uint8_t>(i + 1);
        return {s.status, s.bytes, s.lost};
    }
    ftdi::WriteResult Write(std::span<const std::uint8_t> bytes) override { return {ftdi::FtStatus::Ok, bytes.size()}; }
    ftdi::FtStatus ResetDevice() override {
        events->push_back("reset");
        return ftdi::FtStatus::Ok;
    }
    ftdi::FtStatus Purge(bool, bool) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus Close() override {
        events->push_back("close");
        closed = true;
        return ftdi::FtStatus::Ok;
    }
    const std::string& serial() const override { return serial_; }

private:
    std::deque<Step> steps_;
    std::string serial_ = "steps";
};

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
};

LoopRun RunLoop(const ReadLoopSettings& settings, std::vector<Step> steps, bool resets = true, int stopAfter = -1) {
    RecordingPolicy policy;
    policy.resets = resets;
    policy.stopAfter = stopAfter;
    std::stop_source stop;
    policy.stop = &stop;
    StepDevice device(std::move(steps));
    device.events = &policy.events;
    qv::platform::ManualClock clock;
    ReadLoop(settings, policy, device, clock, stop.get_token());
    return {policy.events, policy.logged, clock.NowMs()};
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
    EXPECT_EQ(empty.events, (Events{"before", "none", "reset", "after", "before", "after", "before",
                                    "lost 0 after empty"}));
    EXPECT_EQ(empty.logged, Events{"nothing came"});
    EXPECT_EQ(empty.sleptMs, 10000);

    const LoopRun data = RunLoop(settings, {{ftdi::FtStatus::Ok, 0}, {ftdi::FtStatus::Ok, 8}});
    EXPECT_EQ(data.events.back(), "lost 0");

    // A kind that resets only in USB mode: no line, no reset, the pause all the same.
    const LoopRun quiet = RunLoop(settings, {{ftdi::FtStatus::Ok, 0}}, false);
    EXPECT_EQ(quiet.events, (Events{"before", "none", "after", "before", "lost 0 after empty"}));
    EXPECT_TRUE(quiet.logged.empty());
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
    const std::vector<Step> steps{{ftdi::FtStatus::Ok, 8, 100}, {ftdi::FtStatus::Ok, 8, 50}, {ftdi::FtStatus::Ok, 8, 0},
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
    EXPECT_EQ(run.events, (Events{"before", "data 8 last 8", "after", "stopped", "close"}));
}

}  // namespace
}  // namespace qvservice::readers::test
