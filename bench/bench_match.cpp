// Waiting for call data: 200 two-second ZS trunk recordings are handed over
// at once with number source 1 (billing) and no call data anywhere, so every
// recording's call data matcher makes all its tries (about 10 s each) before
// the recording is stored. The manager's watcher, mover pool, matcher and
// billing import run in this process as qvmanager wires them. The figure is
// the time from the first hand-over to an empty TempData.

#include <cstdio>

#include "bench/manager_round.h"

int main() {
    constexpr int kRecordings = 200;
    const auto seconds = qvbench::RunManagerRound("match", kRecordings, true);
    if (!seconds) return 1;
    std::printf("match wait: %.1f s for %d recordings\n", *seconds, kRecordings);
    return 0;
}
