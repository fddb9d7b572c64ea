#include "platform/net/listen_backlog.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qv::platform {

Status RaiseListenBacklog(int fd, int backlog) {
    if (::listen(fd, backlog) != 0) return FailOs(errno, std::string("listen backlog ") + std::to_string(backlog) + ": " + std::strerror(errno));
    return {};
}

}  // namespace qv::platform
