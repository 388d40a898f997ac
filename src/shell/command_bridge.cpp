/*
 * Turns a page message into a handler call and sends the result back under the message's id.
 * Handlers of both kinds are stored in one asynchronous form, so dispatch only has to choose the
 * thread: the caller's, a new detached one, or the shared sequence thread. Sequence state sits
 * behind a mutex, and its thread is started by the first in-order call. Exceptions derived from
 * std::exception become error replies on each route.
 */
#include "shell/command_bridge.h"

#include <thread>

#include "common/log.h"

namespace quill::shell {

void CommandBridge::add(std::string name, RunsOn where, Handler handler) {
    // Wraps a handler that returns its result so that it answers through the responder. Adding a
    // name a second time replaces the earlier entry.
    commands_[std::move(name)] = Entry{where, [handler = std::move(handler)](const nlohmann::json& args, Responder respond) {
                                           respond(handler(args));
                                       }};
}

void CommandBridge::add_async(std::string name, AsyncHandler handler) {
    commands_[std::move(name)] = Entry{RunsOn::main_thread, std::move(handler)};
}

void CommandBridge::dispatch(std::string_view message, const ReplySink& reply) const {
    // The final false turns off parse exceptions: bad text yields a discarded value, which the
    // next check catches.
    const auto message_json = nlohmann::json::parse(message, nullptr, false);
    if (message_json.is_discarded() || !message_json.is_object() || !message_json.contains("id") ||
        !message_json["id"].is_number_unsigned()) {
        log_err("[quilldrake] dropped a page message that is not a command call\n");
        return;
    }
    const auto id = message_json["id"].get<std::uint64_t>();
    // A missing or non-text command becomes "", which is looked up like any other name, so the
    // page still gets a reply under its id.
    const std::string command = message_json.contains("command") && message_json["command"].is_string()
                                    ? message_json["command"].get<std::string>()
                                    : "";
    const nlohmann::json args = message_json.contains("args") && message_json["args"].is_object() ? message_json["args"]
                                                                                                  : nlohmann::json::object();

    const auto found = commands_.find(command);
    if (found == commands_.end()) {
        reply(id, fail("command " + command + " not found"));
        return;
    }
    // Copies the reply sink and the id, because the answer may come after dispatch has returned.
    Responder respond = [reply, id](CommandResult result) { reply(id, result); };
    if (found->second.where == RunsOn::main_thread) {
        try {
            found->second.handler(args, respond);
        } catch (const std::exception& error) {
            respond(fail(std::string("internal error: ") + error.what()));
        }
        return;
    }
    auto call = [handler = found->second.handler, args, respond = std::move(respond)]() mutable {
        try {
            handler(args, respond);
        } catch (const std::exception& error) {
            respond(fail(std::string("internal error: ") + error.what()));
        }
    };
    if (found->second.where == RunsOn::task_thread) {
        std::thread(std::move(call)).detach();
        return;
    }
    // Held until dispatch returns, so queueing the call and testing `started` are one step and a
    // second thread cannot be started. The wake-up may come before the thread waits; its predicate
    // checks the queue first, so the call is not missed.
    std::lock_guard lock(sequence_->mutex);
    sequence_->calls.push_back(std::move(call));
    sequence_->wake.notify_one();
    if (!sequence_->started) {
        sequence_->started = true;
        std::thread([sequence = sequence_] {
            for (;;) {
                std::function<void()> next;
                {
                    std::unique_lock queue_lock(sequence->mutex);
                    sequence->wake.wait(queue_lock, [&] { return !sequence->calls.empty(); });
                    next = std::move(sequence->calls.front());
                    sequence->calls.pop_front();
                }
                // Runs with the mutex released, so a slow handler does not block the main thread
                // when it queues the next call.
                next();
            }
        }).detach();
    }
}

Result<std::string> text_argument(const nlohmann::json& args, const char* name) {
    if (!args.contains(name) || !args[name].is_string()) return fail(std::string("missing text argument ") + name);
    return args[name].get<std::string>();
}

}  // namespace quill::shell
