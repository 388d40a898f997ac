// The interface's file access ("shell:fs.*"): text files, folders, copies and
// removals anywhere the user points it. Every Error names the path and the
// system's reason. Thread-safe; each call blocks on the file system, so the
// bridge runs them on task threads.
#pragma once

#include "command_bridge.h"

namespace quill::shell {

void add_file_commands(CommandBridge& bridge);

}  // namespace quill::shell
