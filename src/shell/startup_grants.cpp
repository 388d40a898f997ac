/*
 * Fills the grants before the page loads: fixed application folders first, then paths adopted from
 * the store when no remembered file existed, and finally the command line's paths on every start.
 * A path that cannot be granted is logged and skipped, so start-up goes on.
 */
#include "shell/startup_grants.h"

#include <filesystem>

#include "common/log.h"

namespace quill::shell {

namespace {

void remember(FolderGrants& grants, const std::string& path, Access access, Covers scope) {
    // An empty path means the setting was never filled in, which is not worth a log line.
    if (path.empty()) return;
    if (auto granted = grants.grant(path, access, scope); !granted) log_err("[quilldrake] " + granted.error().message + "\n");
}

// An input may name a folder of videos as well as one video.
void remember_input(FolderGrants& grants, const std::string& path) {
    std::error_code ignored;
    // A path that is missing or cannot be examined counts as a single file, the narrower grant.
    remember(grants, path, Access::read, std::filesystem::is_directory(path, ignored) ? Covers::folder : Covers::file);
}

// The paths under `member` of each entry of the stored list `key` (a JSON text).
void remember_stored_inputs(FolderGrants& grants, const KeyValueStore& store, const char* key, const char* member) {
    const auto text = store.get(key);
    if (!text) return;
    // With exceptions turned off, malformed text yields a discarded value, which the array test
    // then rejects.
    const auto list = nlohmann::json::parse(*text, nullptr, false);
    if (!list.is_array()) return;
    for (const auto& entry : list) {
        if (entry.is_object() && entry.contains(member) && entry[member].is_string()) {
            remember_input(grants, entry[member].get<std::string>());
        }
    }
}

}  // namespace

void add_startup_grants(FolderGrants& grants, const AppFolders& folders, const CommandLine& command_line,
                        const KeyValueStore& store) {
    // The folder texts must end in a slash, because the names are joined without one.
    grants.add_fixed(folders.data + "configs", Access::write, Covers::folder);
    grants.add_fixed(folders.cache, Access::write, Covers::folder);
    grants.add_fixed(folders.videos, Access::write, Covers::folder);
    grants.add_fixed(folders.resources + "default-configs", Access::read, Covers::folder);

    if (!grants.had_remembered_file()) {
        if (auto folder = store.get("clipsFolder")) remember(grants, *folder, Access::write, Covers::folder);
        remember_stored_inputs(grants, store, "inputs", "path");
        remember_stored_inputs(grants, store, "clips", "inputPath");
        // Saved even when nothing was adopted, so the outcome does not depend on what the store
        // held.
        if (auto saved = grants.save(); !saved) log_err("[quilldrake] " + saved.error().message + "\n");
    }

    const auto& matches = command_line.matches;
    // Each level is tested because an argument that was not given may have no value or one of
    // another type.
    if (matches.contains("input") && matches["input"].contains("value") && matches["input"]["value"].is_array()) {
        for (const auto& path : matches["input"]["value"]) {
            if (path.is_string()) remember_input(grants, path.get<std::string>());
        }
    }
    if (matches.contains("output") && matches["output"].contains("value") && matches["output"]["value"].is_string()) {
        remember(grants, matches["output"]["value"].get<std::string>(), Access::write, Covers::folder);
    }
}

}  // namespace quill::shell
