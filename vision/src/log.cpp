/*
 * Writes and flushes each message while holding the stream's lock, so messages logged by different
 * threads do not mix.
 */
#include "log.h"

#include <cstdio>

namespace quill {

namespace {
void write_locked(std::FILE* stream, std::string_view text) {
    flockfile(stream);
    fwrite_unlocked(text.data(), 1, text.size(), stream);
    fflush_unlocked(stream);
    funlockfile(stream);
}
}  // namespace

void log_out(std::string_view text) { write_locked(stdout, text); }
void log_err(std::string_view text) { write_locked(stderr, text); }

}  // namespace quill
