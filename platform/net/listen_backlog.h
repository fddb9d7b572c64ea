// Raising the backlog of a socket that already listens. Some libraries listen
// with a short fixed backlog (cpp-httplib: 5), so a burst of browsers finds
// the queue full and waits for the kernel's retransmission; listening again
// on the same socket only changes its backlog (Linux keeps the binding and
// the connections already queued).
#pragma once

#include "platform/result.h"

namespace qv::platform {

// listen(fd, backlog) on a bound socket; an error names the reason.
Status RaiseListenBacklog(int fd, int backlog);

}  // namespace qv::platform
