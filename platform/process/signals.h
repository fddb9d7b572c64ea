// Termination signals for the daemons. main() calls BlockTerminationSignals()
// before it starts any thread, so SIGTERM and SIGINT are blocked in every
// thread (the mask is inherited), SIGPIPE is ignored (a write to a closed
// socket returns EPIPE instead of ending the process) and so is SIGHUP (a
// program started from a terminal outlives the terminal's session, as
// programs started in the background of an ssh session must). Then main runs its
// start-up, waits in WaitForTerminationSignal() and runs its shutdown.
// A program with its own event loop uses TerminationSignal's descriptor
// (signalfd) instead of the blocking wait.
//
// Limits: only SIGTERM and SIGINT count as termination. A thread created
// before BlockTerminationSignals keeps its old mask and may take the signal
// with the default action. Children started by SpawnProcess get default
// handling back.
#pragma once

#include <chrono>
#include <optional>

#include "platform/result.h"

namespace qv::platform {

// Blocks SIGTERM and SIGINT in the calling thread and ignores SIGPIPE and SIGHUP.
Status BlockTerminationSignals();

// Waits until SIGTERM or SIGINT is pending and takes it; returns its number.
// With a time-out returns nullopt when none arrived in time.
std::optional<int> WaitForTerminationSignal(
    std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// A readable descriptor while SIGTERM or SIGINT is pending (signalfd).
// Requires BlockTerminationSignals() first.
class TerminationSignal {
public:
    static Result<TerminationSignal> Open();
    ~TerminationSignal();
    TerminationSignal(TerminationSignal&& other) noexcept;
    TerminationSignal& operator=(TerminationSignal&& other) noexcept;

    int fd() const { return fd_; }
    // Takes a pending termination signal without waiting; nullopt when none.
    std::optional<int> Take();

private:
    explicit TerminationSignal(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace qv::platform
