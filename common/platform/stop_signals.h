// SIGINT and SIGTERM as ordinary events for command-line tools.
#pragma once

#include <csignal>

namespace quill {

// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts
// afterwards (call it first in main), and returns the set for sigwait or
// sigtimedwait, so that those are the only places the signals arrive.
sigset_t block_stop_signals();

}  // namespace quill
