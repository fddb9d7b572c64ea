// Spawn attributes every child of ours gets: default handling of every
// signal and an empty signal mask, whatever this process has blocked for its
// own signal thread. The caller destroys `attr`.
#pragma once

#include <signal.h>
#include <spawn.h>

namespace qv::platform {

inline void InitDefaultSignalsAttr(posix_spawnattr_t& attr) {
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace qv::platform
