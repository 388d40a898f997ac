#include "page_channel.h"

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
    if (!flush_scheduled_) {
        flush_scheduled_ = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, &PageChannel::flush, this, nullptr);
    }
    return {};
}

int PageChannel::flush(void* self) {
    auto* channel = static_cast<PageChannel*>(self);
    std::string script;
    {
        std::lock_guard lock(channel->mutex_);
        channel->flush_scheduled_ = false;
        if (channel->closed_) return G_SOURCE_REMOVE;
        script.swap(channel->pending_);
    }
    // Calls that throw (no listener page yet) stop only their own line's batch
    // member, not the rest: each line runs in its own try.
    std::string guarded = "(()=>{const q=window.__quilldrake;if(!q)return;\n";
    guarded.reserve(script.size() + 256);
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
                                        nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

}  // namespace quill::shell
