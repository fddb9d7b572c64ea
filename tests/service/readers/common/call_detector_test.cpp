// Call start and end thresholds of the E1 line counters.
#include <gtest/gtest.h>

#include "service/capture/readers/common/call_detector.h"

namespace qvservice::readers {
namespace {

// Frames of one kind from the given counter until `event`; 0 if it never comes.
int FramesUntil(std::uint16_t counter, bool idle, bool recording, const DetectorSteps& steps, LineEvent event) {
    for (int frame = 1; frame <= 100000; ++frame)
        if (StepLine(counter, idle, recording, steps) == event) return frame;
    return 0;
}

TEST(CallDetector, ThresholdsOfBothKinds) {
    struct Case {
        const char* name;
        DetectorSteps steps;
        int startFrame;
        int endFrame;
    } cases[] = {{"ZS", kZsSteps, 319, 1639}, {"ZSX", kZsxSteps, 33, 8125}};
    for (const auto& c : cases) {
        EXPECT_EQ(FramesUntil(kLineIdle, false, false, c.steps, LineEvent::CallStart), c.startFrame) << c.name;
        EXPECT_EQ(FramesUntil(0, true, true, c.steps, LineEvent::CallEnd), c.endFrame) << c.name;
    }
}

TEST(CallDetector, CounterNeverWrapsAndReportsOnlyTransitionsThatMatter) {
    for (const auto& steps : {kZsSteps, kZsxSteps}) {
        std::uint16_t counter = kLineIdle;
        for (int i = 0; i < 10000; ++i) EXPECT_EQ(StepLine(counter, true, false, steps), LineEvent::None);
        EXPECT_EQ(counter, kLineIdle);
        counter = 0;
        for (int i = 0; i < 10000; ++i) StepLine(counter, false, true, steps);
        EXPECT_EQ(counter, 0);  // recording already: no second start
        EXPECT_EQ(StepLine(counter, false, false, steps), LineEvent::CallStart);
    }
}

TEST(CallDetector, ActiveFramesInAnIdleRunPushTheEndBack) {
    std::uint16_t counter = 0;
    for (int i = 0; i < 1000; ++i) StepLine(counter, true, true, kZsSteps);
    EXPECT_EQ(counter, 40000);
    StepLine(counter, false, true, kZsSteps);
    EXPECT_EQ(counter, 39800);
    counter = 2000;
    StepLine(counter, false, true, kZsSteps);
    EXPECT_EQ(counter, 0);  // below 2001 drops to 0
}

}  // namespace
}  // namespace qvservice::readers
