/*
 * Registers the page's shell commands on the bridge, each bound to the thread or order its work
 * needs. A handler checks its JSON arguments first, then calls the matching object in the shared
 * services structure and answers with a value, null or an error. Dialog answers pass through a
 * wrapper that records grants before the page gets the reply, and the file commands and the
 * process launcher consult those same grants. The window pointer is read at the time of each call,
 * whereas the grants object must already be set when registration runs.
 */
#include "shell/shell_services.h"

#include <filesystem>

#include <gtk/gtk.h>

#include "shell/app_identity.h"
#include "shell/dialogs.h"
#include "shell/file_commands.h"
#include "common/log.h"
#include "shell/main_window.h"
#include "shell/media_tool_arguments.h"
#include "shell/user_folders.h"

namespace quill::shell {

namespace {

// Turns a status without a value into a reply: success becomes JSON null, so the page can tell it
// from a failure, which keeps its error.
CommandResult null_or_error(const Status& status) {
    if (!status) return fail(status.error());
    return nlohmann::json(nullptr);
}

// Paths open with their default program; addresses only when they are web or
// mail addresses, so the page cannot run other URI handlers.
CommandResult open_with_system(const nlohmann::json& args) {
    auto target = text_argument(args, "target");
    if (!target) return fail(target.error());
    std::string uri;
    // A leading slash selects the path branch, so a relative path such as "clips/a.mp4" falls
    // through to the refusal below.
    if (!target->empty() && target->front() == '/') {
        std::error_code error;
        if (!std::filesystem::exists(*target, error)) return fail("cannot open " + *target + ": no such file or folder");
        g_autofree gchar* file_uri = g_filename_to_uri(target->c_str(), nullptr, nullptr);
        if (!file_uri) return fail("cannot open " + *target + ": not a valid path");
        // Copied because the GLib string is freed at the end of this block, before the launch.
        uri = file_uri;
    } else if (target->rfind("http://", 0) == 0 || target->rfind("https://", 0) == 0 || target->rfind("mailto:", 0) == 0) {
        uri = *target;
    } else {
        return fail("cannot open " + *target + ": only absolute paths and web or mail addresses open");
    }
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        return fail("cannot open " + *target + ": " + error->message);
    }
    return nlohmann::json(nullptr);
}

// Grants what the user chose in a dialog before the page hears of it.
Responder granting(FolderGrants& grants, Access access, Covers scope, Responder respond) {
    // The returned closure keeps a reference to the grants, which must live until the dialog has
    // answered. An error passes through untouched and grants nothing.
    return [&grants, access, scope, respond = std::move(respond)](CommandResult chosen) {
        if (chosen) {
            const auto grant = [&](const nlohmann::json& path) {
                if (!path.is_string()) return;
                // A failure here is only logged; the page still receives the user's choice.
                if (auto remembered = grants.grant(path.get<std::string>(), access, scope); !remembered) {
                    log_err("[quilldrake] " + remembered.error().message + "\n");
                }
            };
            // A list grants each of its entries, a single value is tried as one path, and anything
            // that is not text, such as null, grants nothing.
            if (chosen->is_array()) {
                for (const auto& path : *chosen) grant(path);
            } else {
                grant(*chosen);
            }
        }
        respond(std::move(chosen));
    };
}

// The files a media tool command reads and writes, against the grants: every
// ffmpeg input (-i) and ffprobe's file may be read, ffmpeg's output written.
// (A concat list's own entries are the export's temporary pieces; ffmpeg reads
// them as media only.)
Status check_media_tool_files(const FolderGrants& grants, const std::string& program,
                              const std::vector<std::string>& args) {
    // Strips ffmpeg's "file:" protocol prefix so that grants see a plain path: "file:/v/a.mp4" is
    // checked as "/v/a.mp4".
    const auto local = [](std::string path) { return path.rfind("file:", 0) == 0 ? path.substr(5) : path; };
    // The bound leaves room for the value after "-i", so a trailing "-i" is never read past the
    // end. For {"-i", "/v/a.mp4", "/c/out.mp4"} the loop checks reading /v/a.mp4, and the last
    // argument is then checked for writing.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-i") {
            if (auto allowed = grants.check(local(args[i + 1]), Access::read, "read"); !allowed) return allowed;
        }
    }
    if (args.empty()) return {};
    // This relies on the output being the last argument; a form that puts it elsewhere would need
    // its own check here.
    if (program == "ffmpeg") return grants.check(local(args.back()), Access::write, "write");
    return grants.check(local(args.back()), Access::read, "read");
}

// Gives the folder lookups one reply form: the path as text, or the lookup's own error.
CommandResult folder(Result<std::string> path) {
    if (!path) return fail(path.error());
    return nlohmann::json(*path);
}

}  // namespace

void add_shell_services(CommandBridge& bridge, ShellServices& services) {
    // The file commands share this grants object, so a folder picked in a dialog counts for them
    // without another registration.
    add_file_commands(bridge, *services.grants);

    bridge.add("shell:path.data_dir", RunsOn::main_thread, [](const nlohmann::json&) { return folder(user_data_dir()); });
    bridge.add("shell:path.cache_dir", RunsOn::main_thread, [](const nlohmann::json&) { return folder(user_cache_dir()); });
    bridge.add("shell:path.video_dir", RunsOn::main_thread, [](const nlohmann::json&) { return folder(user_video_dir()); });
    bridge.add("shell:path.resource_dir", RunsOn::main_thread, [](const nlohmann::json&) { return folder(application_dir()); });
    bridge.add("shell:path.executable_dir", RunsOn::main_thread,
               [](const nlohmann::json&) { return folder(application_dir()); });

    // Evaluated when a dialog opens, because the window may be filled in after registration; until
    // then the dialog gets no parent.
    const auto parent = [&services] { return services.window ? GTK_WINDOW(services.window->widget()) : nullptr; };
    FolderGrants& grants = *services.grants;
    bridge.add_async("shell:dialog.open_files", [parent, &grants](const nlohmann::json& args, Responder respond) {
        // Picked files are granted one by one for reading, so their neighbours in the same folder
        // stay closed to the page.
        open_files_dialog(parent(), args, granting(grants, Access::read, Covers::file, std::move(respond)));
    });
    bridge.add_async("shell:dialog.pick_folder", [parent, &grants](const nlohmann::json& args, Responder respond) {
        pick_folder_dialog(parent(), args, granting(grants, Access::write, Covers::folder, std::move(respond)));
    });
    // A folder the user typed: the user, not the page, says whether it may be written.
    bridge.add_async("shell:folders.confirm_save", [parent, &grants](const nlohmann::json& args, Responder respond) {
        auto path = text_argument(args, "path");
        if (!path) return respond(fail(path.error()));
        // A folder that is already writable is answered at once, which spares the user a repeated
        // question.
        if (grants.allows(*path, Access::write)) return respond(nlohmann::json(true));
        if (path->empty() || path->front() != '/') return respond(fail("cannot save into " + *path + ": not an absolute path"));
        const nlohmann::json question{
            {"title", "Quilldrake"},
            {"message", "Save clips in " + *path + "?\n\nQuilldrake will write its clips, clips.json and timelines there."}};
        // The handler returns before the user answers, so the closure owns its copy of the path
        // and the responder.
        question_dialog(parent(), QuestionKind::yes_no, question,
                        [&grants, folder = *path, respond = std::move(respond)](CommandResult answer) {
                            // A dialog error, an answer that is not a boolean and a plain no all
                            // reply false and leave the grants unchanged.
                            if (!answer || !answer->is_boolean() || !answer->get<bool>()) return respond(nlohmann::json(false));
                            if (auto remembered = grants.grant(folder, Access::write, Covers::folder); !remembered) {
                                log_err("[quilldrake] " + remembered.error().message + "\n");
                            }
                            // The reply asks the grants again instead of assuming success, so a
                            // grant that failed above is reported as false.
                            respond(nlohmann::json(grants.allows(folder, Access::write)));
                        });
    });
    // The three dialogs differ only in their kind. It is captured by value because the loop's
    // variables are gone when the handler runs.
    for (auto [name, kind] : {std::pair{"shell:dialog.ask", QuestionKind::yes_no},
                              std::pair{"shell:dialog.confirm", QuestionKind::ok_cancel},
                              std::pair{"shell:dialog.message", QuestionKind::message}}) {
        bridge.add_async(name, [parent, kind](const nlohmann::json& args, Responder respond) {
            question_dialog(parent(), kind, args, std::move(respond));
        });
    }

    bridge.add("shell:open", RunsOn::main_thread, open_with_system);

    bridge.add("shell:process.spawn", RunsOn::task_thread, [&services](const nlohmann::json& args) -> CommandResult {
        auto program = text_argument(args, "program");
        if (!program) return fail(program.error());
        // A missing "args" means an empty list. One entry that is not text rejects the whole
        // request before anything starts.
        std::vector<std::string> arguments;
        if (args.contains("args")) {
            if (!args["args"].is_array()) return fail("argument args must be a list of texts");
            for (const auto& arg : args["args"]) {
                if (!arg.is_string()) return fail("argument args must be a list of texts");
                arguments.push_back(arg.get<std::string>());
            }
        }
        // Within the allowed forms (spawn() refuses the rest with their reason),
        // only granted files.
        if (local_media_tool_arguments(*program, arguments)) {
            if (auto allowed = check_media_tool_files(*services.grants, *program, arguments); !allowed) {
                return fail(allowed.error());
            }
        }
        // The page gets the process id as its handle for shell:process.kill.
        auto pid = services.processes->spawn(*program, arguments);
        if (!pid) return fail(pid.error());
        return nlohmann::json{{"pid", *pid}};
    });
    bridge.add("shell:process.kill", RunsOn::task_thread, [&services](const nlohmann::json& args) -> CommandResult {
        if (!args.contains("pid") || !args["pid"].is_number_integer()) return fail("missing number argument pid");
        return null_or_error(services.processes->kill(args["pid"].get<pid_t>()));
    });
    bridge.add("shell:process.relaunch", RunsOn::main_thread, [&services](const nlohmann::json&) -> CommandResult {
        std::vector<gchar*> argv;
        // The fallback path names the running executable when the application's folder cannot be
        // found. The folder's text must end in a slash, since the program name is appended
        // directly.
        std::string self = "/proc/self/exe";
        if (auto dir = application_dir()) self = *dir + "quilldrake";
        argv.push_back(self.data());
        // Starts at 1 because entry 0 is the old program name, which self replaces. The argv
        // entries only point into these strings, so both must stay unchanged until the spawn call
        // returns.
        for (std::size_t i = 1; i < services.relaunch_argv.size(); ++i) argv.push_back(services.relaunch_argv[i].data());
        // GLib finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        g_autoptr(GError) error = nullptr;
        // The window closes only after the new process has started, so a failed launch leaves this
        // one running.
        if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
            return fail(std::string("cannot relaunch: ") + error->message);
        }
        log_out("[quilldrake] relaunching\n");
        if (services.window) services.window->close();
        return nlohmann::json(nullptr);
    });
    bridge.add("shell:process.exit", RunsOn::main_thread, [&services](const nlohmann::json& args) -> CommandResult {
        // Stored before the window closes, since the process ends with this value afterwards. A
        // missing or non-integer code counts as 0.
        services.exit_code = args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0;
        // A batch run's reason for a failing status goes to standard error.
        if (args.contains("message") && args["message"].is_string() && !args["message"].get<std::string>().empty()) {
            log_err(args["message"].get<std::string>() + "\n");
        }
        if (services.window) services.window->close();
        return nlohmann::json(nullptr);
    });

    bridge.add("shell:window.close", RunsOn::main_thread, [&services](const nlohmann::json&) -> CommandResult {
        if (services.window) services.window->close();
        return nlohmann::json(nullptr);
    });
    bridge.add("shell:window.minimize", RunsOn::main_thread, [&services](const nlohmann::json&) -> CommandResult {
        if (services.window) services.window->minimize();
        return nlohmann::json(nullptr);
    });

    // Returns the matches as they were parsed at start-up; this command takes no arguments.
    bridge.add("shell:cli.matches", RunsOn::main_thread,
               [&services](const nlohmann::json&) -> CommandResult { return services.command_line->matches; });

    // The store's calls run in the page's order, off the main thread: a read
    // never waits on the main thread for a write's flush to disk.
    bridge.add("shell:store.get", RunsOn::in_order, [&services](const nlohmann::json& args) -> CommandResult {
        auto key = text_argument(args, "key");
        if (!key) return fail(key.error());
        auto value = services.store->get(*key);
        // An absent key gives null, not an error; an empty stored text still comes back as text.
        return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
    });
    bridge.add("shell:store.set", RunsOn::in_order, [&services](const nlohmann::json& args) -> CommandResult {
        auto key = text_argument(args, "key");
        if (!key) return fail(key.error());
        // Values are texts only, so the page has to serialise structured data before storing it.
        auto value = text_argument(args, "value");
        if (!value) return fail(value.error());
        return null_or_error(services.store->set(*key, std::move(*value)));
    });
    bridge.add("shell:store.set_aside", RunsOn::in_order, [&services](const nlohmann::json&) -> CommandResult {
        return nlohmann::json(services.store->set_aside());
    });
    bridge.add("shell:store.remove", RunsOn::in_order, [&services](const nlohmann::json& args) -> CommandResult {
        auto key = text_argument(args, "key");
        if (!key) return fail(key.error());
        return null_or_error(services.store->remove(*key));
    });

    bridge.add("shell:updater.check", RunsOn::task_thread, [&services](const nlohmann::json&) -> CommandResult {
        auto offer = services.updater->check();
        if (!offer) return fail(offer.error());
        // Three outcomes reach the page: an error when the check failed, null when there is no
        // offer, and otherwise the offer's manifest.
        return *offer ? (*offer)->manifest() : nlohmann::json(nullptr);
    });
    bridge.add("shell:updater.install", RunsOn::task_thread, [&services](const nlohmann::json&) -> CommandResult {
        // Called by the updater to pass on its progress as "updater-status" events. The "error"
        // member is present only when there is a text for it.
        auto report = [&services](const std::string& status, const std::string& error) {
            nlohmann::json payload{{"status", status}};
            if (!error.empty()) payload["error"] = error;
            // The emit result is dropped on purpose: a status that cannot be delivered must not
            // stop the installation.
            if (services.window) (void)services.window->channel().emit("updater-status", payload);
        };
        // The final outcome is also the command's own reply, separate from the events sent on the
        // way.
        return null_or_error(services.updater->install(report));
    });

    // Benchmarks only: a job's stream of results at full speed, without the job.
    // Exists only in automation sessions started with QUILL_BENCH_EVENTS=1.
    if (services.bench_events) {
        bridge.add("bench:emit_trigger_runs", RunsOn::task_thread, [&services](const nlohmann::json& args) -> CommandResult {
            // A missing, non-integer, zero or negative count emits nothing and still succeeds.
            const int count = args.contains("count") && args["count"].is_number_integer() ? args["count"].get<int>() : 0;
            // Timestamps advance by half a second a frame: frames 0, 1 and 2 carry 0, 0.5 and 1.0.
            for (int frame = 0; frame < count && services.window; ++frame) {
                (void)services.window->channel().emit(
                    "trigger-run", {{"triggerId", "bench"}, {"timestamp", frame / 2.0}, {"frameNum", frame}, {"value", "KILL"}});
            }
            return nlohmann::json(nullptr);
        });
    }

    // Only the subset chosen by for_interface() is sent, not the whole settings structure.
    bridge.add("shell:settings", RunsOn::main_thread,
               [&services](const nlohmann::json&) -> CommandResult { return services.settings->for_interface(); });
}

}  // namespace quill::shell
