/*
 * Runs the quilldrake-media binary as a child process and drives it with the curl command line
 * tool. Two reader threads keep draining the child's pipes, so it cannot stall on a full one, and
 * append to strings that out() and err() copy under the same mutex. wait_for_exit is the one place
 * that reaps the child; it records this in reaped_, which the destructor and stop() consult before
 * they signal the pid. The waiting methods poll against a steady-clock deadline.
 */
#include "media_server_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <strings.h>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace quill::localhost::test {

namespace {

constexpr const char* kTokenVariable = "QUILLDRAKE_MEDIA_TOKEN";

// Probes the loopback port with a throwaway connection, so the server sees one extra client for
// each successful probe.
bool connects(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// The environment is changed only around the spawn. With no token the variable is removed
// explicitly, so a value inherited by the test process does not reach the child.
MediaServerProcess::MediaServerProcess(std::optional<std::string> token, std::vector<std::string> args) {
    // The child inherits the environment; the token never goes on a command line.
    if (token) {
        ::setenv(kTokenVariable, token->c_str(), 1);
    } else {
        ::unsetenv(kTokenVariable);
    }
    auto child = spawn_piped((quill::test::bin_dir() / "quilldrake-media").string(), args);
    ::unsetenv(kTokenVariable);
    // Checked after the variable is cleared, so a failed start does not leave the token in the
    // test's environment.
    if (!child) throw std::runtime_error("cannot start quilldrake-media: " + child.error().message);
    child_ = std::move(*child);
    // Drops the parent's end of the child's stdin, which this class has no use for.
    child_.stdin_pipe.reset();
    // The readers start only once child_ holds the pipes, because they take their descriptors from
    // it.
    out_reader_ = std::thread([this] { drain(child_.stdout_pipe.get(), out_); });
    err_reader_ = std::thread([this] { drain(child_.stderr_pipe.get(), err_); });
}

// SIGKILL cannot be caught, so the child ends even if it ignores gentler signals. The readers must
// be joined before the members go: destroying a joinable std::thread terminates the program.
MediaServerProcess::~MediaServerProcess() {
    if (!reaped_) {
        ::kill(child_.pid, SIGKILL);
        wait_for_exit(std::chrono::seconds(5));
    }
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
}

void MediaServerProcess::drain(int fd, std::string& sink) {
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal may interrupt the read without the pipe having ended, so it is retried; end of
        // file or another error ends the thread.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        // Taken only for the append, so a read that blocks on a quiet child does not hold up out()
        // or err().
        std::lock_guard lock(mutex_);
        sink.append(buffer, static_cast<std::size_t>(got));
    }
}

bool MediaServerProcess::wait_until_accepting(std::uint16_t port, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (connects(port)) return true;
        // A zero timeout polls once. If the server has already exited, for example on bad
        // arguments, the wait fails at once instead of using up the timeout.
        if (wait_for_exit(std::chrono::milliseconds(0))) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Searches everything captured so far, so text printed before the call also counts. The search
// precedes the deadline check, so even a zero timeout looks once.
bool MediaServerProcess::wait_for_output(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (out().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// nullopt has two meanings: the child is still running at the deadline, or it was ended by a
// signal and has no exit code.
std::optional<int> MediaServerProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    // A reaped pid can no longer be waited for, so repeated calls answer from the stored result.
    if (reaped_) return exit_code_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(child_.pid, &status, WNOHANG);
        if (done == child_.pid) {
            reaped_ = true;
            if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
            // The child is gone, so its pipes end: read them to the end, so err()
            // and out() hold everything it wrote.
            if (out_reader_.joinable()) out_reader_.join();
            if (err_reader_.joinable()) err_reader_.join();
            return exit_code_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<int> MediaServerProcess::stop(int signal_number) {
    // Once the child is reaped the system may give its pid to another process, so no signal is
    // sent then.
    if (!reaped_) ::kill(child_.pid, signal_number);
    auto code = wait_for_exit(std::chrono::seconds(15));
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
    return code;
}

std::string MediaServerProcess::out() const {
    // Returns a copy made under the lock, since the reader thread may still be appending.
    std::lock_guard lock(mutex_);
    return out_;
}

std::string MediaServerProcess::err() const {
    std::lock_guard lock(mutex_);
    return err_;
}

// Header names compare without regard to case. Repeated headers are kept in arrival order, so a
// test can also detect duplicates.
std::vector<std::string> HttpReply::values(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& [key, value] : headers) {
        if (::strcasecmp(key.c_str(), name.c_str()) == 0) found.push_back(value);
    }
    return found;
}

HttpReply curl(const std::string& url, const std::vector<std::string>& extra) {
    quill::test::TempDir scratch;
    const auto body_file = scratch / "body";
    // Headers go to stdout and the body to a file, which keeps binary content out of the line
    // parsing. Extra arguments follow the defaults so they can override them: a later "--max-time
    // 1" replaces the 20 seconds.
    std::vector<std::string> args = {"-sS", "--max-time", "20", "-D", "-", "-o", body_file.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(url);
    const auto outcome = quill::test::run_process("curl", args, {}, std::chrono::seconds(30));

    HttpReply reply;
    reply.curl_err = outcome.err;
    std::istringstream lines(outcome.out);
    std::string line;
    bool status_seen = false;
    while (std::getline(lines, line)) {
        // getline leaves the carriage return of each header line in place; unless it is removed,
        // the blank line ending the headers would not test as empty.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!status_seen) {
            std::istringstream status_line(line);
            std::string version;
            // From "HTTP/1.1 206 Partial Content" this takes the version and then 206. If curl
            // printed no headers, the loop does not run and the status keeps its initial value.
            status_line >> version >> reply.status;
            status_seen = true;
            continue;
        }
        if (line.empty()) break;  // end of the (last) header block
        // Splits at the first colon, so a value that contains colons stays whole.
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        reply.headers.emplace_back(line.substr(0, colon), value);
    }
    // When there is no body file to measure, the error code is set and the body stays empty
    // instead of an exception being thrown.
    std::error_code no_body;
    const auto size = std::filesystem::file_size(body_file, no_body);
    if (!no_body) {
        reply.body.resize(size);
        std::ifstream body(body_file, std::ios::binary);
        body.read(reply.body.data(), static_cast<std::streamsize>(size));
    }
    return reply;
}

}  // namespace quill::localhost::test
