// quilldrake-media as a child process for end-to-end tests, plus a curl runner.
//
// The server's standard output and error are collected on reader threads while
// it runs; every wait is bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/platform/process.h"

namespace quill::localhost::test {

class MediaServerProcess {
public:
    // Starts bin/quilldrake-media with QUILLDRAKE_MEDIA_TOKEN=`token` (omitted when
    // nullopt) and `args`.
    MediaServerProcess(std::optional<std::string> token, std::vector<std::string> args);
    ~MediaServerProcess();
    MediaServerProcess(const MediaServerProcess&) = delete;
    MediaServerProcess& operator=(const MediaServerProcess&) = delete;

    // True once 127.0.0.1:`port` accepts connections (within `timeout`).
    bool wait_until_accepting(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True once standard output holds `text` (within `timeout`).
    bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The exit code once the process has ended by itself (within `timeout`).
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends `signal_number` and returns the exit code (nullopt: killed or hung).
    std::optional<int> stop(int signal_number);

    std::string out() const;
    std::string err() const;
    pid_t pid() const { return child_.pid; }

private:
    void drain(int fd, std::string& sink);

    ChildProcess child_;
    std::optional<int> exit_code_;
    bool reaped_ = false;
    mutable std::mutex mutex_;
    std::string out_, err_;
    std::thread out_reader_, err_reader_;
};

struct HttpReply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // as received
    std::string body;
    std::string curl_err;

    // Every value of header `name` (case-insensitive).
    std::vector<std::string> values(const std::string& name) const;
};

// Runs the curl binary: `curl -sS --max-time 20 -D - -o <file> <extra...> <url>`.
HttpReply curl(const std::string& url, const std::vector<std::string>& extra = {});

}  // namespace quill::localhost::test
