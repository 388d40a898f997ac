/*
 * Turns errno values and two fixed failures into Error records, with one switch deciding the kind
 * for both from_errno overloads.
 */
#include "common/error.h"

#include <cerrno>
#include <cstring>

namespace quill {

ErrorKind kind_of_errno(int errno_value) {
    switch (errno_value) {
        case ENOENT:
        case ENOTDIR:
        // ESRCH means no such process, so a vanished pid reads like a missing file.
        case ESRCH:
            return ErrorKind::not_found;
        case EACCES:
        case EPERM:
        case EROFS:
            return ErrorKind::permission_denied;
        case EEXIST:
        case ENOTEMPTY:
            return ErrorKind::already_exists;
        case EADDRINUSE:
            return ErrorKind::address_in_use;
        case EINVAL:
        case ENAMETOOLONG:
            return ErrorKind::invalid_argument;
        case EPIPE:
            return ErrorKind::closed;
        // Unlisted numbers, such as EBADF or even 0, become io.
        default:
            return ErrorKind::io;
    }
}

Error Error::from_errno(int errno_value) { return Error(std::strerror(errno_value), kind_of_errno(errno_value), errno_value); }

Error Error::from_errno(int errno_value, const std::string& context) {
    return Error(context + ": " + std::strerror(errno_value), kind_of_errno(errno_value), errno_value);
}

// Same kind as EPIPE gets above, but os_error stays 0 because no errno is involved.
Error Error::closed_channel() { return Error("sending on a closed channel", ErrorKind::closed); }

Error Error::missing_value() { return Error("called unwrap() on None", ErrorKind::missing_value); }

}  // namespace quill
