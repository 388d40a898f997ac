/*
 * Sets the pipe's capacity with F_SETPIPE_SZ and drops the result.
 */
#include "common/platform/pipe_size.h"

#include <fcntl.h>

namespace quill {

void request_pipe_size(int fd, std::size_t bytes) { ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes)); }

}  // namespace quill
