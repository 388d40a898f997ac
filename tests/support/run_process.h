// Runs a program to completion with a bounded wait, for end-to-end tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace quill::test {

struct ProcessOutcome {
    int exit_code = -1;       // -1 when killed by a signal or timed out
    bool timed_out = false;
    std::string out;
    std::string err;
};

// Starts `program` with `args`, writes `input` to its standard input and closes it,
// collects both outputs. After `timeout` the process is killed and `timed_out` set.
ProcessOutcome run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::string& input = {},
                           std::chrono::milliseconds timeout = std::chrono::seconds(120));

}  // namespace quill::test
