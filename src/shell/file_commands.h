// The interface's file access ("shell:fs.*"): text files, folders, copies and
// removals, only where `grants` allows (reads in any granted place, writes,
// renames and removals only where the user chose to save). Every Error names
// the path and the reason, "not in a folder you chose" for a refusal.
// Thread-safe; each call blocks on the file system, so the bridge runs them in
// order on its sequence thread.
#pragma once

#include "shell/command_bridge.h"
#include "shell/folder_grants.h"

namespace quill::shell {

// `grants` must outlive the bridge.
void add_file_commands(CommandBridge& bridge, const FolderGrants& grants);

}  // namespace quill::shell
