/*
 * Starts a child on three pipes, feeds its standard input, then drains both outputs in one poll
 * loop until both reach end of file or the deadline passes. Reading them together keeps the child
 * from blocking on one full pipe while the caller waits on the other. After a successful spawn the
 * child is reaped whichever way the loop ends, and only a normal exit in time sets the exit code.
 */
#include "support/run_process.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/platform/process.h"

namespace quill::test {

ProcessOutcome run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::string& input, std::chrono::milliseconds timeout) {
    ProcessOutcome outcome;
    // A child may exit without reading its input; the write must then return an error, not end the
    // test process by SIGPIPE.
    quill::ignore_sigpipe();
    auto child = quill::spawn_piped(program.string(), args);
    if (!child) {
        // The exit code stays -1, so a failed start looks like a failed run with the reason in
        // err.
        outcome.err = child.error().message;
        return outcome;
    }
    if (!input.empty()) {
        // Inputs in tests are small; a pipe holds 64 KiB.
        [[maybe_unused]] auto written = ::write(child->stdin_pipe.get(), input.data(), input.size());
    }
    // Gives the child end of file on its input, even when there was nothing to write.
    child->stdin_pipe.reset();

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{child->stdout_pipe.get(), POLLIN, 0}, {child->stderr_pipe.get(), POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open_streams = 2;
    char buffer[65536];
    while (open_streams > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            outcome.timed_out = true;
            ::kill(child->pid, SIGKILL);
            break;
        }
        int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll ignores negative descriptors, so a finished stream no longer wakes the
                // loop.
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    int status = 0;
    while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!outcome.timed_out && WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    return outcome;
}

}  // namespace quill::test
