// The interface's key-value store: text values by text key, kept in one JSON
// object file ($XDG_DATA_HOME/Quilldrake/store.json) and written whole and
// atomically after every change.
//
// Thread-safe: every call takes the store's mutex, so changes are written in the
// order they were made.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace quill::shell {

class KeyValueStore {
public:
    // Loads `file`. A missing file is an empty store. A file that cannot be read
    // as a JSON object is renamed to "<name>.unreadable-<time>" (kept, never
    // deleted) and the store starts empty. Entries whose value is not a text are
    // copied to "<name>.unreadable-<time>" (a JSON object of just those keys)
    // and left out; the others load. Each case writes a warning naming the paths
    // to standard error and is listed by `set_aside()`.
    explicit KeyValueStore(std::filesystem::path file);

    // One sentence for the user per thing set aside at load, naming the files.
    std::vector<std::string> set_aside() const;

    std::optional<std::string> get(const std::string& key) const;
    // Changes the value and writes the file; on a failed write the change is
    // undone and the Error names the file.
    Status set(const std::string& key, std::string value);
    Status remove(const std::string& key);

    const std::filesystem::path& file() const { return file_; }

private:
    Status save_locked() const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
    std::vector<std::string> set_aside_;
};

}  // namespace quill::shell
