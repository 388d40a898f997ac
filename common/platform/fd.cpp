/*
 * Closes the descriptor held, if any, before taking over the new one.
 */
#include "common/platform/fd.h"

#include <unistd.h>

namespace quill {

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

}  // namespace quill
