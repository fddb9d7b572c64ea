// ZK call detection: per pair of a ZK/ZKX port, one idle counter per
// channel, moved by each A-law byte; the pair starts recording when both
// counters reach 0 and stops when either reaches 65535.
//
// Idle bytes are 0x3F, 0xD5 and 0xFC; every other byte is active. An idle
// byte raises a counter below 65535 by the idle step (straight to 65535 once
// it is above 65526); an active byte lowers a counter above 0 by the active
// step (straight to 0 once it is below 2001). With the steps 4 and 2000 a
// call starts after 33 active samples on both channels and ends after 16383
// idle samples on either; a pair with one channel idle never starts.
//
// Pure; the steps come from count.txt (zk_count.h) and are within 0..65535,
// so a counter stays within -65535..131061 and never overflows.
#pragma once

#include <cstdint>

namespace qvservice::readers {

inline constexpr std::int32_t kZkCounterIdle = 65535;
inline constexpr std::int32_t kZkStepMax = 65535;

struct ZkSteps {
    std::int32_t idle = 0;
    std::int32_t active = 0;
};

constexpr bool IsZkIdleByte(std::uint8_t b) { return b == 0x3F || b == 0xD5 || b == 0xFC; }

constexpr void UpdateZkCounter(std::int32_t& counter, std::uint8_t byte, const ZkSteps& steps) {
    if (IsZkIdleByte(byte)) {
        if (counter != kZkCounterIdle) counter = counter > 65526 ? kZkCounterIdle : counter + steps.idle;
    } else if (counter != 0) {
        counter = counter < 2001 ? 0 : counter - steps.active;
    }
}

struct ZkPairCounters {
    std::int32_t channel1 = kZkCounterIdle;
    std::int32_t channel2 = kZkCounterIdle;
};

enum class ZkPairChange : std::uint8_t { None, Start, End };

// One sample of a pair: both counters moved, then the change of state.
constexpr ZkPairChange DetectZkPair(ZkPairCounters& counters, std::uint8_t channel1, std::uint8_t channel2,
                                    bool recording, const ZkSteps& steps) {
    UpdateZkCounter(counters.channel1, channel1, steps);
    UpdateZkCounter(counters.channel2, channel2, steps);
    if (recording && (counters.channel1 == kZkCounterIdle || counters.channel2 == kZkCounterIdle))
        return ZkPairChange::End;
    if (!recording && counters.channel1 == 0 && counters.channel2 == 0) return ZkPairChange::Start;
    return ZkPairChange::None;
}

}  // namespace qvservice::readers
