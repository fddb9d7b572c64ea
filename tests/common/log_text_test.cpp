#include "common/log_text.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace {

TEST(EscapeForLog, ControlCharactersBecomeEscapesAndTheRestStays) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"Иван", "Иван"},
        {"a\nb", "a\\nb"},
        {"a\r\nb", "a\\r\\nb"},
        {"tab\there", "tab\\there"},
        {std::string("zero\0byte", 9), "zero\\x00byte"},
        {"\x1b[31mred", "\\x1B[31mred"},
        {"del\x7f", "del\\x7F"},
        {"SOFTWARE\\Quorvox4", "SOFTWARE\\Quorvox4"},  // a backslash stays as it is
        {"", ""},
        {"\x01\x1f", "\\x01\\x1F"},
    };
    for (const Case& c : cases) EXPECT_EQ(qv::EscapeForLog(c.in), c.out) << c.out;
}

class FakeClock {
public:
    std::chrono::steady_clock::time_point now{std::chrono::steady_clock::time_point{} + 1000h};
    qv::LogThrottle::Clock clock() {
        return [this] { return now; };
    }
};

TEST(LogThrottle, OnceAMinutePerKeyWithTheCountOfTheOthers) {
    FakeClock t;
    qv::LogThrottle throttle(60s, 100, t.clock());
    EXPECT_EQ(throttle.Admit("127.0.0.2|a"), std::optional<std::size_t>(0));
    for (int i = 0; i < 7; ++i) {
        t.now += 5s;
        EXPECT_FALSE(throttle.Admit("127.0.0.2|a")) << i;
    }
    // Other keys are counted apart.
    EXPECT_EQ(throttle.Admit("127.0.0.2|b"), std::optional<std::size_t>(0));
    EXPECT_EQ(throttle.Admit("127.0.0.3|a"), std::optional<std::size_t>(0));
    t.now += 25s;  // 60 s after the first
    EXPECT_EQ(throttle.Admit("127.0.0.2|a"), std::optional<std::size_t>(7));
    EXPECT_FALSE(throttle.Admit("127.0.0.2|a"));
    t.now += 60s;
    EXPECT_EQ(throttle.Admit("127.0.0.2|a"), std::optional<std::size_t>(1));

    EXPECT_EQ(qv::LogThrottle::SkippedNote(0), "");
    EXPECT_EQ(qv::LogThrottle::SkippedNote(7), " (ещё 7 за минуту)");
}

TEST(LogThrottle, HoldsAtMostItsKeysForgettingTheOldest) {
    FakeClock t;
    qv::LogThrottle throttle(60s, 3, t.clock());
    for (const char* key : {"a", "b", "c"}) {
        EXPECT_TRUE(throttle.Admit(key));
        t.now += 1s;
    }
    EXPECT_TRUE(throttle.Admit("d"));  // "a" forgotten
    EXPECT_TRUE(throttle.Admit("a")) << "a forgotten key starts afresh";
    EXPECT_FALSE(throttle.Admit("c")) << "a younger key is still held";
}

}  // namespace
