/*
 * Writes each text and its flush under one stream lock; an atomic flag picks the stream log_out
 * uses.
 */
#include "common/log.h"

#include <atomic>
#include <cstdio>

namespace quill {

namespace {
std::atomic<bool> log_out_to_stderr = false;

void write_locked(std::FILE* stream, std::string_view text) {
    // Held across both the write and the flush, as the unlocked variants below require.
    flockfile(stream);
    fwrite_unlocked(text.data(), 1, text.size(), stream);
    fflush_unlocked(stream);
    funlockfile(stream);
}
}  // namespace

void log_out(std::string_view text) { write_locked(log_out_to_stderr ? stderr : stdout, text); }

void send_log_out_to_stderr() { log_out_to_stderr = true; }
void log_err(std::string_view text) { write_locked(stderr, text); }

}  // namespace quill
