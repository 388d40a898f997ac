// The "shell:<area>.<name>" services of the interface: folders, dialogs,
// opening with the system, child processes, the window, relaunch and exit, the
// parsed command line, the key-value store, the updater and the settings.
//
// The file commands reach only the granted folders. What the user picks in
// the file and folder dialogs is granted (files to read, a folder to save
// into); a folder the user typed is granted only once the user has said yes
// to the shell's own question ("shell:folders.confirm_save" {path} -> true
// when it may be written, asking first when it is new).
#pragma once

#include <string>
#include <vector>

#include "shell/child_processes.h"
#include "shell/command_bridge.h"
#include "shell/command_line.h"
#include "shell/folder_grants.h"
#include "shell/key_value_store.h"
#include "shell/shell_settings.h"
#include "shell/updater.h"

namespace quill::shell {

class MainWindow;

struct ShellServices {
    MainWindow* window = nullptr;  // set once the window exists; main thread
    const CommandLine* command_line = nullptr;
    const ShellSettings* settings = nullptr;
    KeyValueStore* store = nullptr;
    Updater* updater = nullptr;
    ChildProcesses* processes = nullptr;
    FolderGrants* grants = nullptr;  // grown by the dialogs below and the window's file drops
    std::vector<std::string> relaunch_argv;  // the program and its arguments as started
    int exit_code = 0;                       // what the process ends with after the window closes
    bool bench_events = false;               // adds the benchmark's synthetic event source
};

// Every referenced object must outlive the bridge. `services.window` may be
// filled in after this call, before the page can call anything.
void add_shell_services(CommandBridge& bridge, ShellServices& services);

}  // namespace quill::shell
