// Events as JSON lines on a stream: {"event":"trigger-run","payload":{...}}.
#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "runner/event_sink.h"

namespace quill {

// Thread-safe: each event is written and flushed as one whole line.
class JsonLinesSink final : public EventSink {
public:
    explicit JsonLinesSink(std::FILE* stream) : stream_(stream) {}
    Status emit(std::string_view event, const nlohmann::json& payload) override;

    // The error text of the `job-failed` event emitted, if any.
    std::optional<std::string> job_failure() const;

private:
    std::FILE* stream_;
    mutable std::mutex mutex_;
    std::optional<std::string> job_failure_;
};

}  // namespace quill
