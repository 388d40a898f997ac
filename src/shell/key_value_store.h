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

#include "common/error.h"

namespace quill::shell {

class KeyValueStore {
public:
    // Loads `file`. A missing file is an empty store. A file that cannot be read
    // as a JSON object of texts is renamed to "<name>.unreadable-<time>" (kept,
    // never deleted), a warning naming both paths goes to standard error, and
    // the store starts empty.
    explicit KeyValueStore(std::filesystem::path file);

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
};

}  // namespace quill::shell
