// Waiting for any of several descriptors (sockets, process handles, wake
// events) to become readable.
#pragma once

#include <span>
#include <vector>

namespace qv::platform {

// Waits up to `timeoutMs` (-1: without limit) until one of `fds` is readable
// or closed by its peer; returns one flag per descriptor (all false on
// time-out). Descriptors below 0 are skipped.
std::vector<bool> WaitReadable(std::span<const int> fds, int timeoutMs);

}  // namespace qv::platform
