#include "shell/page_channel.h"

#include <webkit2/webkit2.h>

namespace quill::shell {

namespace {

// JSON is a JavaScript expression; invalid UTF-8 from outside (file names,
// ffmpeg output) is replaced rather than failing the whole message.
std::string as_script_value(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

PageChannel::PageChannel(WebKitWebView* view) : view_(view) {}

void PageChannel::reply(std::uint64_t id, const CommandResult& result) {
    const std::string value = result ? as_script_value(*result) : as_script_value(result.error().message);
    (void)enqueue("window.__quilldrake.reply(" + std::to_string(id) + "," + (result ? "true," : "false,") + value + ");");
}

Status PageChannel::emit(std::string_view event, const nlohmann::json& payload) {
    return enqueue("window.__quilldrake.emit(" + as_script_value(std::string(event)) + "," + as_script_value(payload) + ");");
}

void PageChannel::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    pending_.clear();
}

Status PageChannel::enqueue(std::string script) {
    std::lock_guard lock(mutex_);
    if (closed_) return fail("the window is closed");
    pending_ += script;
    pending_ += '\n';
    if (!flush_scheduled_ && !batch_in_flight_) schedule_flush();
    return {};
}

void PageChannel::schedule_flush() {
    flush_scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &PageChannel::flush, new std::shared_ptr<PageChannel>(shared_from_this()),
                    &PageChannel::release);
}

void PageChannel::release(void* held) { delete static_cast<std::shared_ptr<PageChannel>*>(held); }

int PageChannel::flush(void* held) {
    PageChannel* channel = static_cast<std::shared_ptr<PageChannel>*>(held)->get();
    std::string script;
    {
        std::lock_guard lock(channel->mutex_);
        channel->flush_scheduled_ = false;
        if (channel->closed_ || channel->pending_.empty()) return G_SOURCE_REMOVE;
        // One batch of whole lines at a time, so the page's own timers and input
        // run between batches however fast events come.
        std::size_t cut = channel->pending_.size();
        if (cut > kBatchBytes) {
            cut = channel->pending_.find('\n', kBatchBytes);
            cut = cut == std::string::npos ? channel->pending_.size() : cut + 1;
        }
        script.assign(channel->pending_, 0, cut);
        channel->pending_.erase(0, cut);
        channel->batch_in_flight_ = true;
    }
    // A call that throws (a listener's bug, a page without the channel) stops
    // only itself: each line runs in its own try.
    std::string guarded = "(()=>{if(!window.__quilldrake)return;\n";
    guarded.reserve(script.size() * 11 / 10 + 256);
    std::size_t start = 0;
    while (start < script.size()) {
        const auto end = script.find('\n', start);
        guarded += "try{";
        guarded.append(script, start, end - start);
        guarded += "}catch(e){console.error('[shell] page call failed',e)}\n";
        start = end + 1;
    }
    guarded += "})();";
    webkit_web_view_evaluate_javascript(channel->view_, guarded.data(), static_cast<gssize>(guarded.size()), nullptr,
                                        nullptr, nullptr, &PageChannel::batch_done,
                                        new std::shared_ptr<PageChannel>(channel->shared_from_this()));
    return G_SOURCE_REMOVE;
}

void PageChannel::batch_done(GObject* view, GAsyncResult* result, void* held) {
    // The batch's value and error are not needed: each call reports its own failure.
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    std::unique_ptr<std::shared_ptr<PageChannel>> channel(static_cast<std::shared_ptr<PageChannel>*>(held));
    std::lock_guard lock((*channel)->mutex_);
    (*channel)->batch_in_flight_ = false;
    if (!(*channel)->pending_.empty() && !(*channel)->flush_scheduled_ && !(*channel)->closed_) (*channel)->schedule_flush();
}

}  // namespace quill::shell
