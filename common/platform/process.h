// Starting child processes with piped standard streams (POSIX implementation in
// process_posix.cpp; a Windows port adds its own file).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "common/error.h"
#include "common/platform/fd.h"

namespace quill {

struct ChildProcess {
    pid_t pid = -1;
    Fd stdin_pipe;   // our write end
    Fd stdout_pipe;  // our read end
    Fd stderr_pipe;  // our read end
};

// Starts `program` (a path, or a name looked up on PATH) with `args`, its three
// standard streams connected to new pipes and no other descriptor inherited.
// An Error with the OS text when it cannot be started.
Result<ChildProcess> spawn_piped(const std::string& program, const std::vector<std::string>& args);

// Reaps a child that has ended or is ending; never signals it.
void reap_child(pid_t pid);

// Waits until the child has ended without reaping it, so its pid stays reserved
// (and safe to signal) until reap_child.
void wait_child_ended(pid_t pid);

// Sends SIGTERM or SIGKILL to a child that has not been reaped yet.
void terminate_child(pid_t pid);
void kill_child(pid_t pid);

// Makes writes to a closed pipe fail with EPIPE instead of killing the process.
void ignore_sigpipe();

}  // namespace quill
