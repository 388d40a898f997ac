// quilldrake-media: runs the local media server on its own.
//
// The access token comes from the environment variable QUILLDRAKE_MEDIA_TOKEN
// (never from the command line, never printed). --port picks the port; without
// it the port is chosen as at application start-up. Serves until SIGINT or
// SIGTERM, then exits 0. Exits 1 when it cannot start or cannot listen.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

// GCC 12 reports a false null dereference inside CLI11's inlined string
// splitting; the pragma keeps -Wnull-dereference on for the code below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>
#pragma GCC diagnostic pop

#include "localhost/access_token.h"
#include "common/log.h"
#include "common/platform/stop_signals.h"
#include "localhost/media_server.h"
#include "localhost/port_choice.h"

namespace {

constexpr const char* kTokenVariable = "QUILLDRAKE_MEDIA_TOKEN";

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Serves local video files by byte range to loopback clients holding the access token.\n"
                 "The token (32 characters from A-Z, a-z, 0-9) is read from QUILLDRAKE_MEDIA_TOKEN.",
                 "quilldrake-media"};
    std::optional<std::uint16_t> port;
    app.add_option("--port", port, "Port to listen on (default: a free port chosen at start)")
        ->check(CLI::Range(1, 65535));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help exits 0; every refused argument exits 1, as documented above.
        return app.exit(error) == 0 ? 0 : 1;
    }

    const char* token = std::getenv(kTokenVariable);
    if (token == nullptr || !quill::localhost::is_well_formed_access_token(token)) {
        quill::log_err(std::string("quilldrake-media: ") + kTokenVariable +
                       " must be set to 32 characters from A-Z, a-z and 0-9\n");
        return 1;
    }

    if (!port) {
        port = quill::localhost::choose_port();
        if (!port) {
            quill::log_err("No ports free\n");
            return 1;
        }
    }

    const sigset_t stop_signals = quill::block_stop_signals();
    auto server = quill::localhost::spawn_media_server(*port, token);
    if (!server) {
        quill::log_err("[localhost] " + server.error().message + "\n");
        return 1;
    }

    // Wait for a stop signal; a server thread that ends by itself (port taken)
    // leaves nothing to serve.
    const timespec poll_interval{0, 100 * 1000 * 1000};
    while (sigtimedwait(&stop_signals, nullptr, &poll_interval) < 0) {
        if ((*server)->has_ended()) return 1;
    }
    (*server)->stop();
    return 0;
}
