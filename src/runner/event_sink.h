// Where the runner's events go: the desktop shell's webview bridge, or JSON lines
// on standard output in the headless runner.
#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/error.h"

namespace quill {

// emit() is called from the job's task thread and from worker threads, possibly
// at once; implementations serialise as they need. An Error when the event cannot
// be delivered (the window is gone, the output is closed).
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual Status emit(std::string_view event, const nlohmann::json& payload) = 0;
};

using SharedEventSink = std::shared_ptr<EventSink>;

}  // namespace quill
