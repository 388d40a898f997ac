// quilldrake: the desktop application. Start-up order: media server port and
// token, the shared state, the commands, the help and version switches (which
// need no display), the media server thread, then the one window and its loop.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <unistd.h>

#include <gtk/gtk.h>

#include "localhost/access_token.h"
#include "app_identity.h"
#include "backend_commands.h"
#include "child_processes.h"
#include "command_bridge.h"
#include "command_line.h"
#include "content_policy.h"
#include "key_value_store.h"
#include "localhost_credentials.h"
#include "common/log.h"
#include "main_window.h"
#include "localhost/media_server.h"
#include "page_channel.h"
#include "common/platform/openmp_limit.h"
#include "common/platform/process.h"
#include "localhost/port_choice.h"
#include "shell_services.h"
#include "shell_settings.h"
#include "updater.h"
#include "user_folders.h"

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

    if (command_line.help || command_line.version) {
        if (command_line.help) std::cout << help_text();
        if (command_line.version) std::cout << kVersion << "\n";
        std::cout.flush();
        return 0;
    }
    if (!command_line.problem.empty()) log_out("[quilldrake] command line: " + command_line.problem + "\n");

    localhost::start_media_server(credentials.port, credentials.token);

    static KeyValueStore store(std::filesystem::path(user_data_dir()) / "Quilldrake" / "store.json");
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
    services.relaunch_argv.assign(argv, argv + argc);
    services.bench_events = command_line.automation && std::getenv("QUILL_BENCH_EVENTS") != nullptr;
    add_shell_services(bridge, services);

    if (!gtk_init_check(&argc, &argv)) stop("cannot start the window: no display available");
    static MainWindow window(bridge, WindowOptions{content_security_policy(settings), command_line.automation});
    services.window = &window;
    events->window = &window;
    window.show();
    gtk_main();

    // A job still running now is not waited for: its threads end with the process.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(services.exit_code);
}
