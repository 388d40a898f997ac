/*
 * Starts a child with posix_spawn over three new pipes, and later waits for it, signals it or
 * reaps it by pid. The parent's pipe ends go to the caller in ChildProcess. A caller that may
 * still signal the child should use wait_child_ended first and reap_child last, because the pid
 * can pass to another process once it is reaped.
 */
#include "common/platform/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quill {

namespace {

struct PipePair {
    Fd read_end;
    Fd write_end;
};

Result<PipePair> make_pipe() {
    int fds[2];
    // Close-on-exec is set as the pipe is created, so a child started by another thread at the
    // same moment cannot inherit these ends and hold the pipe open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(Error::from_errno(errno));
    return PipePair{Fd(fds[0]), Fd(fds[1])};
}

}  // namespace

Result<ChildProcess> spawn_piped(const std::string& program, const std::vector<std::string>& args) {
    // A C string ends at the first NUL: such an argument would silently mean another.
    for (const auto& arg : args) {
        if (arg.find('\0') != std::string::npos) return fail("a command argument contains a NUL character");
    }
    if (program.find('\0') != std::string::npos) return fail("the program path contains a NUL character");
    auto in = make_pipe();
    if (!in) return fail(in.error());
    auto out = make_pipe();
    if (!out) return fail(out.error());
    auto err = make_pipe();
    if (!err) return fail(err.error());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lose close-on-exec, so 0, 1 and 2 survive the exec while the
    // original ends do not.
    posix_spawn_file_actions_adddup2(&actions, in->read_end.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out->write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err->write_end.get(), STDERR_FILENO);
    // Nothing but the three pipes reaches the child, whatever the parent has open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling even where we ignore SIGPIPE.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    // Two extra slots, for the program name and the closing null: three arguments make five
    // entries. The pointers borrow from `program` and `args`.
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = program.find('/') == std::string::npos
                 ? ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
                 : ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself instead of setting errno.
    if (rc != 0) return fail(Error::from_errno(rc));

    ChildProcess child;
    child.pid = pid;
    // The child's ends stay behind in the local pairs and close with them; a write end kept open
    // here would stop our reads from reaching end of file.
    child.stdin_pipe = std::move(in->write_end);
    child.stdout_pipe = std::move(out->read_end);
    child.stderr_pipe = std::move(err->read_end);
    return child;
}

void reap_child(pid_t pid) {
    // waitpid takes 0 or a negative pid as a group of children, so the default -1 of an unstarted
    // child must not get through.
    if (pid <= 0) return;
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void wait_child_ended(pid_t pid) {
    if (pid <= 0) return;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

void terminate_child(pid_t pid) {
    // kill with 0 would signal our own process group, and with -1 every process we may signal.
    if (pid > 0) ::kill(pid, SIGTERM);
}

void kill_child(pid_t pid) {
    if (pid > 0) ::kill(pid, SIGKILL);
}

void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace quill
