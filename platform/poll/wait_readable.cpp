#include "platform/poll/wait_readable.h"

#include <poll.h>

namespace qv::platform {

std::vector<bool> WaitReadable(std::span<const int> fds, int timeoutMs) {
    std::vector<pollfd> polls;
    polls.reserve(fds.size());
    for (int fd : fds) polls.push_back({fd, POLLIN, 0});
    std::vector<bool> ready(fds.size(), false);
    if (::poll(polls.data(), polls.size(), timeoutMs) > 0)
        for (std::size_t i = 0; i < polls.size(); ++i) ready[i] = polls[i].revents != 0;
    return ready;
}

}  // namespace qv::platform
