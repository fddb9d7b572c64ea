#include "service/capture/readers/common/idle_learner.h"

namespace qvservice::readers {

IdlePatternLearner::IdlePatternLearner() : counts_(65536, 0) { order_.reserve(65536); }

std::optional<IdlePair> IdlePatternLearner::Winner() const {
    std::optional<IdlePair> winner;
    std::uint64_t best = 0;
    for (std::uint16_t index : order_) {
        if (counts_[index] > best) {  // strictly greater: the earlier pair keeps a tie
            best = counts_[index];
            winner = IdlePair{static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index & 0xFF)};
        }
    }
    return winner;
}

void IdlePatternLearner::Clear() {
    for (std::uint16_t index : order_) counts_[index] = 0;
    order_.clear();
}

}  // namespace qvservice::readers
