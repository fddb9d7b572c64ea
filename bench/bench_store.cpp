// Storing speed of the record manager: 1,000 two-second ZS recordings are
// handed over in TempData (renamed from `3...` to `0...`) while the manager's
// watcher, mover pool and store run in this process, each recording stored
// unconverted with its trailer and CallInfoFile. The figure is recordings
// stored per second from the first hand-over to an empty TempData.

#include <cstdio>

#include "bench/manager_round.h"

int main() {
    constexpr int kRecordings = 1000;
    const auto seconds = qvbench::RunManagerRound("store", kRecordings, false);
    if (!seconds) return 1;
    std::printf("%d recordings in %.3f s\n", kRecordings, *seconds);
    std::printf("stored: %.0f recordings/s\n", kRecordings / *seconds);
    return 0;
}
