/*
 * Turns each event into one JSON line on the stream, and keeps the error text of a `job-failed`
 * event for the caller to read once the job is over.
 */
#include "json_lines_sink.h"

#include <cerrno>

namespace quill {

Status JsonLinesSink::emit(std::string_view event, const nlohmann::json& payload) {
    if (event == "job-failed") {
        std::lock_guard lock(mutex_);
        job_failure_ = payload.value("error", std::string());
    }
    nlohmann::json line = {{"event", event}, {"payload", payload}};
    // Replacement characters keep an odd OCR byte from failing the whole event.
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // Held across write and flush, so lines from concurrent emits cannot interleave; the unlocked
    // calls rely on it.
    flockfile(stream_);
    bool written = fwrite_unlocked(text.data(), 1, text.size(), stream_) == text.size();
    written = fflush_unlocked(stream_) == 0 && written;
    int error_number = errno;
    funlockfile(stream_);
    if (!written) return fail(Error::from_errno(error_number));
    return {};
}

std::optional<std::string> JsonLinesSink::job_failure() const {
    std::lock_guard lock(mutex_);
    return job_failure_;
}

}  // namespace quill
