#include "shell/child_processes.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/platform/process.h"
#include "shell/media_tool_arguments.h"

namespace quill::shell {

namespace {

// Reads `fd` to its end, reporting each line without its terminator.
void read_lines(Fd fd, const std::function<void(std::string)>& on_line) {
    std::string partial;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c == '\n' || c == '\r') {
                if (!partial.empty()) on_line(std::move(partial));
                partial.clear();
            } else {
                partial += c;
            }
        }
    }
    if (!partial.empty()) on_line(std::move(partial));
}

}  // namespace

ChildProcesses::ChildProcesses(std::filesystem::path program_dir, EventCallback on_event)
    : program_dir_(std::move(program_dir)), on_event_(std::move(on_event)) {}

Result<pid_t> ChildProcesses::spawn(const std::string& program, const std::vector<std::string>& args) {
    auto local_args = local_media_tool_arguments(program, args);
    if (!local_args) return fail(local_args.error());
    const auto path = program_dir_ / program;
    // The child table lock is held until the pid is in the table, so a fast
    // child's exit is never reported before its spawn is known.
    std::unique_lock lock(*mutex_);
    auto child = spawn_piped(path.string(), *local_args);
    if (!child) return fail("cannot start " + path.string() + ": " + child.error().message);
    const pid_t pid = child->pid;
    (*running_)[pid] = true;
    lock.unlock();
    child->stdin_pipe = Fd();  // the child sees end of input; nothing is ever typed into it

    auto on_event = on_event_;
    auto mutex = mutex_;
    auto running = running_;
    auto out = std::make_shared<Fd>(std::move(child->stdout_pipe));
    auto err = std::make_shared<Fd>(std::move(child->stderr_pipe));
    std::thread([pid, on_event, mutex, running, out, err] {
        const auto reader = [pid, on_event](Fd fd, const char* stream) {
            read_lines(std::move(fd), [&](std::string line) {
                on_event("process-output", {{"pid", pid}, {"stream", stream}, {"line", std::move(line)}});
            });
        };
        std::thread err_reader(reader, std::move(*err), "stderr");
        reader(std::move(*out), "stdout");
        err_reader.join();
        // Wait without reaping, so the pid cannot be reused while kill() may
        // still find it in the table; reap once it is out.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        int status = 0;
        {
            std::lock_guard table_lock(*mutex);
            running->erase(pid);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        nlohmann::json code = nullptr;
        nlohmann::json signal = nullptr;
        if (WIFEXITED(status)) code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) signal = WTERMSIG(status);
        on_event("process-exit", {{"pid", pid}, {"code", code}, {"signal", signal}});
    }).detach();
    return pid;
}

Status ChildProcesses::kill(pid_t pid) {
    std::lock_guard lock(*mutex_);
    if (running_->count(pid) == 0) return fail("no running process " + std::to_string(pid));
    if (::kill(pid, SIGTERM) != 0) return fail(Error::from_errno(errno));
    return {};
}

void ChildProcesses::end_all() {
    std::lock_guard lock(*mutex_);
    for (const auto& [pid, running] : *running_) {
        if (running) ::kill(pid, SIGTERM);
    }
}

}  // namespace quill::shell
