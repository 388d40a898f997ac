// quilldrake-job: runs one job request through the same job runner as the
// application, without a window. Events go to standard output as JSON lines, logs
// to standard error. SIGINT and SIGTERM stop the job the way the Stop button does.
//
// Threads: main runs the job; the "stop_signals" thread (started here, detached,
// ended with the process) turns the signals into stop_job calls.
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>
#include <thread>

#include <CLI/CLI.hpp>

#include "runner/job_runner.h"
#include "json_lines_sink.h"
#include "common/log.h"
#include "common/platform/fd.h"
#include "common/platform/stop_signals.h"
#include "common/platform/thread_name.h"
#include "common/platform/openmp_limit.h"

namespace {

// Job requests are a few KiB; anything far larger is a wrong file (or a device
// that never ends).
constexpr std::size_t kMaxRequestBytes = std::size_t{4} << 20;

// Reads at most kMaxRequestBytes from `fd`; an Error naming `source` otherwise.
quill::Result<std::string> read_limited(int fd, const std::string& source) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return text;
        if (n < 0) {
            if (errno == EINTR) continue;
            return quill::fail("cannot read job request " + source + ": " + quill::Error::from_errno(errno).message);
        }
        if (text.size() + static_cast<std::size_t>(n) > kMaxRequestBytes) {
            return quill::fail("cannot read job request " + source + ": larger than the limit of 4 MiB");
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

quill::Result<std::string> read_request_text(const std::string& source) {
    if (source == "-") return read_limited(STDIN_FILENO, "from standard input");
    quill::Fd file(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return quill::fail("cannot read job request " + source + ": " + quill::Error::from_errno(errno).message);
    return read_limited(file.get(), source);
}

// Blocks SIGINT and SIGTERM in every thread and turns them into stop_job calls
// on the "stop_signals" thread, which runs (detached) until the process exits;
// `slot` outlives it.
void stop_on_signals(quill::JobSlot& slot) {
    const sigset_t signals = quill::block_stop_signals();
    std::thread([signals, &slot] {
        quill::set_current_thread_name("stop_signals");
        for (;;) {
            int received = 0;
            if (sigwait(&signals, &received) != 0) return;
            if (auto status = quill::stop_job(slot); !status) {
                quill::log_err("[main] stop: " + status.error().message + "\n");
            }
        }
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    quill::run_with_one_openmp_thread(argv);
    CLI::App app{"Runs one Quilldrake job request on a video and prints each result as a JSON line.",
                 "quilldrake-job"};
    std::string request_source;
    app.add_option("request", request_source, "Job request JSON file, or - for standard input")->required();
    bool print_decode_command = false;
    app.add_flag("--decode-command", print_decode_command,
                 "Print the decoder command the job would run, one argument per line, and exit");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        int code = app.exit(error);
        return code == 0 ? 0 : 1;
    }

    quill::send_log_out_to_stderr();
    auto text = read_request_text(request_source);
    if (!text) {
        std::cerr << text.error().message << "\n";
        return 1;
    }
    auto config = quill::parse_job_request_text(*text);
    if (!config) {
        std::cerr << "invalid job request: " << config.error().message << "\n";
        return 1;
    }
    auto settings = quill::RunnerSettings::beside_executable();
    if (!settings) {
        std::cerr << settings.error().message << "\n";
        return 1;
    }

    if (print_decode_command) {
        for (const auto& argument : quill::decode_command_of(*config, *settings)) std::cout << argument << "\n";
        return 0;
    }

    static quill::JobSlot slot;  // outlives the signal thread
    stop_on_signals(slot);
    auto sink = std::make_shared<quill::JsonLinesSink>(stdout);
    auto status = quill::start_job(*config, sink, slot, *settings);
    if (!status) {
        std::cerr << status.error().message << "\n";
        return 1;
    }
    if (auto failure = sink->job_failure()) {
        std::cerr << *failure << "\n";
        return 1;
    }
    return 0;
}
