// Asks the kernel for a larger pipe buffer, so a multi-megabyte frame crosses in
// a few large copies instead of many 64 KiB ones. Best effort: failure (an old
// kernel, a system limit) leaves the pipe as it was.
#pragma once

#include <cstddef>

namespace quill {

void request_pipe_size(int fd, std::size_t bytes);

}  // namespace quill
