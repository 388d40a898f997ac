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

#include "job_runner.h"
#include "json_lines_sink.h"
#include "log.h"
#include "platform/openmp_limit.h"

namespace {

quill::Result<std::string> read_request_text(const std::string& source) {
    if (source == "-") return std::string(std::istreambuf_iterator<char>(std::cin), {});
    std::ifstream file(source, std::ios::binary);
    if (!file) return quill::fail("cannot read job request " + source + ": " + quill::Error::from_errno(errno).message);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Blocks SIGINT and SIGTERM in every thread and turns them into stop_job calls
// on a thread of their own.
void stop_on_signals(quill::PipelineState& state) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, &state] {
        for (;;) {
            int received = 0;
            if (sigwait(&signals, &received) != 0) return;
            if (auto status = quill::stop_job(state); !status) {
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

    static quill::PipelineState state;  // outlives the signal thread
    stop_on_signals(state);
    auto sink = std::make_shared<quill::JsonLinesSink>(stdout);
    auto status = quill::start_job(*config, sink, state, *settings);
    if (!status) {
        std::cerr << status.error().message << "\n";
        return 1;
    }
    return 0;
}
