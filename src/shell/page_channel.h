// Everything the shell says to the page: command replies and events, as calls to
// window.__quilldrake.reply(id, ok, value) and window.__quilldrake.emit(event,
// payload).
//
// Threading: reply() and emit() may be called from any thread, at once; the
// page receives the calls in the order they were made. They are queued and run
// on the main thread in batches of about 64 KiB of script, one batch at a time
// (the next leaves when the page has run the last), so a job that emits
// thousands of events a second neither floods the main loop nor keeps the
// page's timers and input waiting.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/command_bridge.h"
#include "runner/event_sink.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace quill::shell {

class PageChannel {
public:
    // `view` must outlive the channel's use or be detached with close() first
    // (main thread).
    explicit PageChannel(WebKitWebView* view);

    void reply(std::uint64_t id, const CommandResult& result);
    // An Error once the window is gone.
    Status emit(std::string_view event, const nlohmann::json& payload);
    // Main thread: the window is closing; later calls are dropped.
    void close();

private:
    Status enqueue(std::string script);
    static int flush(void* self);
    static void batch_done(GObject* view, GAsyncResult* result, void* self);

    static constexpr std::size_t kBatchBytes = 64 * 1024;

    std::mutex mutex_;
    std::string pending_;
    bool flush_scheduled_ = false;
    bool batch_in_flight_ = false;
    bool closed_ = false;
    WebKitWebView* view_;
};

// The job runner's events, through the page channel.
class PageEventSink final : public EventSink {
public:
    explicit PageEventSink(PageChannel& channel) : channel_(channel) {}
    Status emit(std::string_view event, const nlohmann::json& payload) override { return channel_.emit(event, payload); }

private:
    PageChannel& channel_;
};

}  // namespace quill::shell
