// The named commands the page calls: a table from name to handler, and the
// dispatch of one page message ({id, command, args}) to its handler.
//
// Threading: dispatch() runs on the main thread. A main-thread handler runs
// there and must not block; a task-thread handler runs on a thread of its own
// for as long as it takes; an in-order handler runs on the bridge's one
// sequence thread, after every in-order call the page made before it (file and
// store writes land in the order the page made them). Each answers through its
// Responder exactly once, from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/error.h"

namespace quill::shell {

using CommandResult = Result<nlohmann::json>;
using Responder = std::function<void(CommandResult)>;
// Answers call `id` on the page.
using ReplySink = std::function<void(std::uint64_t id, const CommandResult&)>;

enum class RunsOn { main_thread, task_thread, in_order };

class CommandBridge {
public:
    using Handler = std::function<CommandResult(const nlohmann::json& args)>;
    using AsyncHandler = std::function<void(const nlohmann::json& args, Responder respond)>;

    void add(std::string name, RunsOn where, Handler handler);
    // A main-thread handler that answers later (a dialog's response).
    void add_async(std::string name, AsyncHandler handler);

    // Handles one message text from the page. Messages that are not a JSON
    // object with a numeric id are logged and dropped (they cannot be answered);
    // an unknown command is answered "command <name> not found".
    void dispatch(std::string_view message, const ReplySink& reply) const;

private:
    struct Entry {
        RunsOn where;
        AsyncHandler handler;
    };
    std::map<std::string, Entry, std::less<>> commands_;

    // The sequence thread's queue; the thread starts with the first in-order
    // call and lives as long as the process.
    struct Sequence {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> calls;
        bool started = false;
    };
    std::shared_ptr<Sequence> sequence_ = std::make_shared<Sequence>();
};

// Argument helpers for handlers: the named member, or an Error that names it.
Result<std::string> text_argument(const nlohmann::json& args, const char* name);

}  // namespace quill::shell
