// The idle-pattern learner and the call detector against plain reference
// models: the learner's winner is the pair with the greatest count, of equal
// counts the one seen first, also after a Clear in the middle of the input;
// a detector counter driven by the input's idle flags starts and ends calls
// exactly where a step-by-step model of its rule does.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "service/capture/readers/common/call_detector.h"
#include "service/capture/readers/common/idle_learner.h"
#include "tests/fuzz/fuzz_support.h"

using namespace qvservice::readers;
using qvfuzz::Check;

namespace {

void CheckWinner(const IdlePatternLearner& learner, std::span<const std::uint8_t> pairs) {
    std::map<int, std::uint64_t> counts;
    std::vector<int> order;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        const int key = pairs[i] << 8 | pairs[i + 1];
        if (counts[key]++ == 0) order.push_back(key);
    }
    const auto winner = learner.Winner();
    if (order.empty()) {
        Check(!winner && learner.Empty());
        return;
    }
    int best = order.front();
    for (int key : order)
        if (counts[key] > counts[best]) best = key;
    Check(winner && winner->byte1 == best >> 8 && winner->byte2 == (best & 0xFF));
    Check(learner.Count(winner->byte1, winner->byte2) == counts[best]);
}

std::uint16_t ModelStep(std::uint16_t c, bool idle, const DetectorSteps& s) {
    if (idle) return c == 0xFFFF ? c : c > s.idleJumpAbove ? 0xFFFF : static_cast<std::uint16_t>(c + s.idleStep);
    return c == 0 ? c : c < 2001 ? 0 : static_cast<std::uint16_t>(c - s.activeStep);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static IdlePatternLearner learner;
    if (size == 0) return 0;
    const std::span<const std::uint8_t> bytes(data, size);
    // The first byte picks where the learner is cleared and restarted.
    const std::size_t clearAt = std::min<std::size_t>(size - 1, 1 + data[0] * 2u) & ~std::size_t{1};
    learner.Clear();
    for (std::size_t i = 1; i + 1 < clearAt + 1; i += 2) learner.Add(data[i], data[i + 1]);
    CheckWinner(learner, bytes.subspan(1, clearAt > 0 ? clearAt : 0));
    learner.Clear();
    Check(learner.Empty() && !learner.Winner());
    const auto second = bytes.subspan(1 + clearAt);
    for (std::size_t i = 0; i + 1 < second.size(); i += 2) learner.Add(second[i], second[i + 1]);
    CheckWinner(learner, second);

    // Each bit a frame: 1 idle, 0 active; both recorder kinds.
    for (const DetectorSteps* steps : {&kZsSteps, &kZsxSteps}) {
        std::uint16_t counter = kLineIdle, model = kLineIdle;
        bool recording = false;
        for (std::size_t i = 0; i < std::min<std::size_t>(size, 256) * 8; ++i) {
            // Long runs of one kind: each bit stands for 64 frames.
            const bool idle = data[i / 8] >> (i % 8) & 1;
            for (int k = 0; k < 64; ++k) {
                const LineEvent e = StepLine(counter, idle, recording, *steps);
                model = ModelStep(model, idle, *steps);
                Check(counter == model);
                if (e == LineEvent::CallStart) {
                    Check(!recording && counter == 0);
                    recording = true;
                } else if (e == LineEvent::CallEnd) {
                    Check(recording && counter == kLineIdle);
                    recording = false;
                } else {
                    Check(!(counter == 0 && !recording) && !(counter == kLineIdle && recording));
                }
            }
        }
    }
    return 0;
}
