// quilldrake-job: runs one job request through the same job runner as the
// application, without a window. Events go to standard output as JSON lines, logs
// to standard error. SIGINT and SIGTERM stop the job the way the Stop button does.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <pthread.h>
#include <thread>

#include <CLI/CLI.hpp>

#include "runner/job_runner.h"
#include "json_lines_sink.h"
#include "common/log.h"
#include "common/platform/stop_signals.h"
#include "common/platform/openmp_limit.h"

namespace {

quill::Result<std::string> read_request_text(const std::string& source) {
    if (source == "-") return std::string(std::istreambuf_iterator<char>(std::cin), {});
    std::ifstream file(source, std::ios::binary);
    if (!file) return quill::fail("cannot read job request " + source + ": " + quill::Error::from_errno(errno).message);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Blocks SIGINT and SIGTERM in every thread and turns them into stop_job calls
// on the "stop_signals" thread, which runs (detached) until the process exits;
// `slot` outlives it.
void stop_on_signals(quill::JobSlot& slot) {
    const sigset_t signals = quill::block_stop_signals();
    std::thread([signals, &slot] {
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
    return 0;
}
