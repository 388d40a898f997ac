// The folders and files the page's file commands may touch: the application's
// own folders, what the command line names, and what the user chose in the
// shell's own dialogs or dropped on the window. A page request never adds to
// it; the page can only ask, and the shell asks the user.
//
// A path is checked after resolving "..", "." and symbolic links (the real path
// of its longest existing prefix, the rest taken as written), so neither a ".."
// nor a link inside a granted folder leads out of it. A folder grant covers the
// folder and everything below it (component-wise: "/a/b" does not cover
// "/a/bc"); a file grant covers that file only. Write access includes read.
//
// Grants made with grant() are remembered in a JSON file of the shell's own
// (never one the page can write) and written atomically; fixed grants (the
// application's folders, the command line's) hold for this run only.
//
// Thread-safe: every call takes the set's mutex. The file commands check on the
// bridge's sequence thread while dialogs and drops grant on the main thread.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/error.h"

namespace quill::shell {

enum class Access { read, write };
enum class Covers { folder, file };

class FolderGrants {
public:
    // Loads the remembered grants from `remembered` (absent: none yet). An
    // unreadable file is logged and counts as empty; it is replaced by the
    // next grant.
    explicit FolderGrants(std::filesystem::path remembered);

    // Whether the remembered file existed when the set was made (false on the
    // first run of a version with grants).
    bool had_remembered_file() const { return had_file_; }

    // For this run only: not written to the remembered file.
    void add_fixed(const std::string& path, Access access, Covers covers);
    // Remembered across runs; an Error names the file that could not be written
    // (the grant still holds for this run).
    Status grant(const std::string& path, Access access, Covers covers);

    // Whether `path` may be read (or written) now. `what` names the operation
    // in the error ("read", "write", ...): "cannot read P: not in a folder you
    // chose". Relative paths count from the current folder.
    Status check(const std::string& path, Access access, const char* what) const;
    bool allows(const std::string& path, Access access) const;

    // Writes the remembered grants now (also when there are none), so a
    // later start knows the set was made.
    Status save() const;

    // `path` made absolute with its existing prefix's links, "." and ".."
    // resolved and the rest in normal form; an Error with the reason alone when
    // it cannot be resolved (a link to nothing, a prefix that cannot be read).
    static Result<std::filesystem::path> resolve(const std::string& path);

private:
    struct Entry {
        std::filesystem::path path;  // resolved
        Access access;
        Covers covers;
        bool remembered;
    };
    bool allows_locked(const std::filesystem::path& resolved, Access access) const;
    void add_locked(const std::string& path, Access access, Covers covers, bool remembered);
    Status save_locked() const;

    std::filesystem::path file_;
    bool had_file_ = false;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace quill::shell
