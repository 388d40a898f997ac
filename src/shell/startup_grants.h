// The grants a run starts with: the application's own folders (its
// configurations, its cache with thumbnails, results and temporary clips, the
// default clips folder, the shipped configurations to read), and what the
// command line names (inputs to read, the clips folder to save into), which is
// remembered like a dialog's choice.
//
// The first start with grants (no remembered file yet) adopts what the stored
// settings already name (the clips folder, the inputs and the clips' videos):
// the user chose those before grants existed. From then on the store, which the
// page can write, adds nothing.
//
// Threading: call once on the main thread before the page loads.
#pragma once

#include <string>

#include "shell/command_line.h"
#include "shell/folder_grants.h"
#include "shell/key_value_store.h"

namespace quill::shell {

struct AppFolders {
    std::string data;       // the profile: <data>/Quilldrake/
    std::string cache;      // <cache>/Quilldrake/
    std::string videos;     // the default clips folder
    std::string resources;  // the application's folder (default-configs/)
};

void add_startup_grants(FolderGrants& grants, const AppFolders& folders, const CommandLine& command_line,
                        const KeyValueStore& store);

}  // namespace quill::shell
