/*
 * Builds the ready-made errors, each with a source detail except the poisoned lock's.
 */
#include "common/error.h"

#include <cstring>

namespace quill {

Error Error::from_errno(int errno_value) {
    // The text is copied into the error at once, since a later strerror call may overwrite its
    // buffer.
    return Error(std::strerror(errno_value), "os error " + std::to_string(errno_value));
}

Error Error::closed_channel() { return Error("sending on a closed channel", "closed channel"); }

Error Error::none() { return Error("called unwrap() on None", "NoneError"); }

Error Error::poisoned_lock() { return Error("poisoned lock: another task failed inside"); }

}  // namespace quill
