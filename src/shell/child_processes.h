// Child processes the interface starts: the bundled ffmpeg or ffprobe by name,
// with an argument list and no shell. Each output line (split at line breaks
// and carriage returns, so ffmpeg's progress lines arrive as they are drawn) is
// reported as "process-output", the end as "process-exit" after the last line.
//
// Threading: spawn() and kill() from any thread. Each child has two reader
// threads and a waiter thread of its own; the table of running children is
// guarded by a mutex, and kill() only ever signals a child in that table.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include "common/error.h"

namespace quill::shell {

class ChildProcesses {
public:
    using EventCallback = std::function<void(const char* event, const nlohmann::json& payload)>;

    // Programs are looked up in `program_dir` (the executable's folder).
    ChildProcesses(std::filesystem::path program_dir, EventCallback on_event);

    // Starts "ffmpeg" or "ffprobe" (no other name is accepted) with local
    // files only (see local_media_tool_arguments); the pid, or an Error naming
    // the refused argument.
    Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args);
    // SIGTERM to a running child started here; an Error for any other pid.
    Status kill(pid_t pid);
    // SIGTERM to every running child (the application is ending: none outlives it).
    void end_all();

private:
    std::filesystem::path program_dir_;
    EventCallback on_event_;
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::map<pid_t, bool>> running_ = std::make_shared<std::map<pid_t, bool>>();
};

}  // namespace quill::shell
