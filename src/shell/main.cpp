// quilldrake: the desktop application. Start-up order: media server port and
// token, the shared state, the commands, the help and version switches (which
// need no display), the media server thread, then the one window and its loop.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <unistd.h>

#include <csignal>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "localhost/access_token.h"
#include "shell/app_identity.h"
#include "shell/backend_commands.h"
#include "shell/preview_commands.h"
#include "shell/child_processes.h"
#include "shell/command_bridge.h"
#include "shell/command_line.h"
#include "shell/content_policy.h"
#include "shell/key_value_store.h"
#include "shell/localhost_credentials.h"
#include "common/log.h"
#include "shell/main_window.h"
#include "localhost/media_server.h"
#include "shell/page_channel.h"
#include "shell/profile_lock.h"
#include "common/platform/openmp_limit.h"
#include "common/platform/process.h"
#include "localhost/port_choice.h"
#include "shell/shell_services.h"
#include "shell/shell_settings.h"
#include "shell/startup_grants.h"
#include "shell/updater.h"
#include "shell/user_folders.h"

namespace {

// The page channel exists only once the window does; events emitted before that
// (none in practice) are dropped with an error, like events after it closed.
class LateEventSink final : public quill::EventSink {
public:
    quill::Status emit(std::string_view event, const nlohmann::json& payload) override {
        auto* open = window.load();
        if (!open) return quill::fail("the window is not open");
        return open->channel().emit(event, payload);
    }
    std::atomic<quill::shell::MainWindow*> window = nullptr;
};

// SIGTERM and SIGINT close the window as its close button does (the page saves
// its work first); a second one closes at once.
gboolean on_stop_signal(gpointer window) {
    static_cast<quill::shell::MainWindow*>(window)->request_close();
    return G_SOURCE_CONTINUE;
}

bool is_batch_run(const quill::shell::CommandLine& command_line) {
    for (const char* name : {"auto-start", "close-when-finished"}) {
        if (command_line.matches.contains(name)) return true;
    }
    return false;
}

// A second window on a profile in use would overwrite the first one's store.
void refuse_second_window(bool automation) {
    const char* text = "Quilldrake is already open";
    const char* detail = "Another Quilldrake window uses this profile. Use that window, or close it first.";
    std::cerr << "[quilldrake] " << text << ": " << detail << "\n";
    if (!automation) {
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_CLOSE, "%s", text);
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail);
        gtk_window_set_title(GTK_WINDOW(dialog), "Quilldrake");
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
    }
    std::fflush(stdout);
    std::_Exit(1);
}

[[noreturn]] void stop(const std::string& message) {
    std::cerr << message << "\n";
    std::fflush(stdout);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quill;
    using namespace quill::shell;
    run_with_one_openmp_thread(argv);
    ignore_sigpipe();

    const auto port = localhost::choose_port();
    if (!port) stop("No ports free");
    auto token = localhost::make_access_token();
    if (!token) stop("cannot make the access token: " + token.error().message);
    static const LocalhostCredentials credentials{*token, *port};
    static JobSlot pipeline_state;

    auto runner_settings = RunnerSettings::beside_executable();
    if (!runner_settings) stop(runner_settings.error().message);
    static const RunnerSettings runner = *runner_settings;
    static const ShellSettings settings = ShellSettings::from_build_and_environment();
    static const CommandLine command_line = parse_command_line(argc, argv);
    static auto events = std::make_shared<LateEventSink>();

    static CommandBridge bridge;
    add_backend_commands(bridge, credentials, pipeline_state, runner, events);
    static FramePreviewer previewer(runner);
    add_preview_commands(bridge, previewer);

    if (command_line.help || command_line.version) {
        if (command_line.help) std::cout << help_text();
        if (command_line.version) std::cout << kVersion << "\n";
        std::cout.flush();
        return 0;
    }
    if (!command_line.problem.empty()) log_out("[quilldrake] command line: " + command_line.problem + "\n");

    localhost::start_media_server(credentials.port, credentials.token);

    // One instance per profile. A batch run beside an open window works on a
    // private copy of the store (removed when it ends); a second window is refused.
    const std::filesystem::path profile = std::filesystem::path(user_data_dir()) / "Quilldrake";
    std::filesystem::path store_file = profile / "store.json";
    std::filesystem::path private_profile;
    static auto profile_lock = ProfileLock::acquire(profile / "instance.lock");
    bool second_window = false;
    if (!profile_lock) {
        log_err("[quilldrake] " + profile_lock.error().message + "; not checking for another instance\n");
    } else if (profile_lock->in_use()) {
        if (!is_batch_run(command_line)) {
            second_window = true;
        } else if (auto copy = private_store_copy(store_file)) {
            store_file = *copy;
            private_profile = copy->parent_path();
            log_err("[quilldrake] Another Quilldrake is open with this profile: this batch run keeps its clips and "
                    "settings apart from it (in " + private_profile.string() + ", removed when the run ends)\n");
        } else {
            stop("[quilldrake] Another Quilldrake is open with this profile, and " + copy.error().message);
        }
    }
    static KeyValueStore store(store_file);
    // The profile's own file, also for a batch run on a private store: what
    // the user chose holds for every window of the profile.
    static FolderGrants grants(profile / "granted-folders.json");
    add_startup_grants(grants,
                       AppFolders{(profile / "").string(), user_cache_dir() + "Quilldrake/", user_video_dir(),
                                  application_dir().value_or("./")},
                       command_line, store);
    const std::string app_dir = application_dir().value_or("./");
    static Updater updater(settings.updater_endpoint, settings.updater_public_key, kVersion,
                           std::filesystem::path(app_dir) / "quilldrake");
    static ShellServices services;
    static ChildProcesses processes(app_dir, [](const char* event, const nlohmann::json& payload) {
        (void)events->emit(event, payload);
    });
    services.command_line = &command_line;
    services.settings = &settings;
    services.store = &store;
    services.updater = &updater;
    services.processes = &processes;
    services.grants = &grants;
    services.relaunch_argv.assign(argv, argv + argc);
    services.bench_events = command_line.automation && std::getenv("QUILL_BENCH_EVENTS") != nullptr;
    add_shell_services(bridge, services);

    if (!gtk_init_check(&argc, &argv)) stop("cannot start the window: no display available");
    if (second_window) refuse_second_window(command_line.automation);
    static MainWindow window(bridge, grants, WindowOptions{content_security_policy(settings, credentials.port), command_line.automation});
    services.window = &window;
    events->window = &window;
    g_unix_signal_add(SIGTERM, on_stop_signal, &window);
    g_unix_signal_add(SIGINT, on_stop_signal, &window);
    window.show();
    gtk_main();

    // A job still running now is not waited for: its threads end with the process.
    // Children the page started (an export's ffmpeg) end with it.
    processes.end_all();
    if (!private_profile.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(private_profile, ignored);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(services.exit_code);
}
