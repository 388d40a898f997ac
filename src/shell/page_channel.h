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
#include <memory>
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

// Made with std::make_shared: each scheduled flush and each batch the page is
// running holds a reference, so the channel outlives what it has in flight.
class PageChannel : public std::enable_shared_from_this<PageChannel> {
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
    // Main thread, under `mutex_`: an idle flush that holds a reference to the channel.
    void schedule_flush();
    static int flush(void* held);
    static void batch_done(GObject* view, GAsyncResult* result, void* held);
    static void release(void* held);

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
