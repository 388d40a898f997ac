// Log lines of the library and the backend.
//
// Each call writes whole lines atomically with respect to other threads' log calls,
// so lines from the pipeline, stderr reader and workers never interleave mid-line.
#pragma once

#include <string_view>

namespace quill {

// Writes `text` to standard output exactly as given (callers include the line
// break) and flushes.
void log_out(std::string_view text);
// Same, to standard error.
void log_err(std::string_view text);

// From now on log_out writes to standard error too, leaving standard output to a
// program's own data (the headless runner's event lines). Call before any thread
// starts logging.
void send_log_out_to_stderr();

}  // namespace quill
