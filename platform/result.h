// Typed results for failures caused by outside input or the operating system.
// A function that can fail for such a reason returns Result<T>; each program
// turns the Error into its own log line or reply in one place. An Error says
// what failed in its message and, in its code, the kind of failure callers
// branch on (a missing name, a taken name, a full disk …); platform calls
// set the code from the errno they got and keep that errno too.
#pragma once

#include <string>
#include <tl/expected.hpp>

namespace qv {

enum class ErrorCode {
    Other,        // none of the kinds below, or not known
    NotFound,     // ENOENT, ENOTDIR: no such file or folder
    Exists,       // EEXIST: the name is taken
    NoSpace,      // ENOSPC, EDQUOT: the disk or the quota is full
    Permission,   // EACCES, EPERM, EROFS
    Interrupted,  // EINTR
    TimedOut,     // ETIMEDOUT, EAGAIN on a timed socket: nothing within the time-out
    BadData,      // the bytes read are not what the format says
};

struct Error {
    std::string message;
    ErrorCode code = ErrorCode::Other;
    int osError = 0;  // the errno of the failed call; 0 when none
};

template <class T>
using Result = tl::expected<T, Error>;

// The successful "nothing to return" result.
using Status = tl::expected<void, Error>;

// The kind of failure an errno value stands for.
ErrorCode ErrorCodeOf(int osError);

// A failure of no particular kind.
inline tl::unexpected<Error> Fail(std::string message) {
    return tl::unexpected<Error>(Error{std::move(message)});
}

// A failure of the kind `code`, with no errno behind it.
inline tl::unexpected<Error> Fail(ErrorCode code, std::string message) {
    return tl::unexpected<Error>(Error{std::move(message), code});
}

// A failed call that set `osError`: its kind and the errno itself.
inline tl::unexpected<Error> FailOs(int osError, std::string message) {
    return tl::unexpected<Error>(Error{std::move(message), ErrorCodeOf(osError), osError});
}

}  // namespace qv
