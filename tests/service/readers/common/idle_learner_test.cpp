// Idle-pattern learning table.
#include <gtest/gtest.h>

#include "service/capture/readers/common/idle_learner.h"

namespace qvservice::readers {
namespace {

TEST(IdleLearner, GreatestCountWinsAndATieGoesToThePairSeenFirst) {
    IdlePatternLearner learner;
    EXPECT_FALSE(learner.Winner());
    learner.Add(0x10, 0x20);
    learner.Add(0x54, 0x54);
    learner.Add(0x54, 0x54);
    learner.Add(0x10, 0x20);
    EXPECT_EQ(learner.Winner(), (IdlePair{0x10, 0x20}));  // tie: the first seen
    learner.Add(0x54, 0x54);
    EXPECT_EQ(learner.Winner(), (IdlePair{0x54, 0x54}));
    EXPECT_EQ(learner.Count(0x54, 0x54), 3u);
}

TEST(IdleLearner, ClearForgetsEverythingIncludingTheOrder) {
    IdlePatternLearner learner;
    learner.Add(1, 2);
    learner.Add(3, 4);
    learner.Clear();
    EXPECT_TRUE(learner.Empty());
    EXPECT_EQ(learner.Count(1, 2), 0u);
    learner.Add(3, 4);
    learner.Add(1, 2);
    EXPECT_EQ(learner.Winner(), (IdlePair{3, 4}));
}

TEST(IdleLearner, EveryPairOfTheTableCanBeCounted) {
    IdlePatternLearner learner;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) learner.Add(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
    learner.Add(0xFF, 0xFF);
    EXPECT_EQ(learner.Winner(), (IdlePair{0xFF, 0xFF}));
}

}  // namespace
}  // namespace qvservice::readers
