#include "platform/result.h"

#include <cerrno>

namespace qv {

ErrorCode ErrorCodeOf(int osError) {
    switch (osError) {
        case ENOENT:
        case ENOTDIR: return ErrorCode::NotFound;
        case EEXIST: return ErrorCode::Exists;
        case ENOSPC:
        case EDQUOT: return ErrorCode::NoSpace;
        case EACCES:
        case EPERM:
        case EROFS: return ErrorCode::Permission;
        case EINTR: return ErrorCode::Interrupted;
        case ETIMEDOUT:
        case EAGAIN: return ErrorCode::TimedOut;
        default: return ErrorCode::Other;
    }
}

}  // namespace qv
