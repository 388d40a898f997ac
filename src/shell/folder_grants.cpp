/*
 * Decides whether a path may be read or written, by comparing its resolved form with a list of
 * granted entries. The list is filled from the remembered JSON file, by fixed grants and by
 * grant(), which also writes the remembered entries back. Checks and new grants both pass through
 * resolve(), so the two sides are compared in the same form. Methods ending in _locked expect the
 * caller to hold mutex_, which is not recursive, and must not lock it themselves.
 */
#include "shell/folder_grants.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <nlohmann/json.hpp>

#include "shell/atomic_file.h"
#include "common/log.h"

namespace quill::shell {

namespace fs = std::filesystem;

namespace {

// Whether `inner` is `outer` or lies below it, component by component.
bool is_within(const fs::path& inner, const fs::path& outer) {
    // True when the components of `outer` run out before a difference shows. "/a/b" against
    // "/a/b/c" matches to its end; against "/a/bc" it stops at "b", and against the shorter "/a"
    // it stops where `inner` ends. A trailing slash would add an empty component and spoil the
    // match, which is why resolve() strips it.
    return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

bool covers(const fs::path& granted, Covers scope, const fs::path& resolved) {
    return scope == Covers::file ? resolved == granted : is_within(resolved, granted);
}

// A missing component, or a file where a folder should be: the path does not
// exist from here on.
bool is_absent(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

const char* access_name(Access access) { return access == Access::write ? "write" : "read"; }
const char* covers_name(Covers scope) { return scope == Covers::file ? "file" : "folder"; }

}  // namespace

Result<fs::path> FolderGrants::resolve(const std::string& path) {
    if (path.empty()) return fail("an empty path");
    std::error_code error;
    fs::path prefix = fs::absolute(path, error);
    if (error) return fail(Error(error.message()));
    // The longest prefix that exists (a link counts, even one to nothing).
    std::vector<fs::path> rest;
    // Walks up until something exists, collecting the missing names last first. With only "/v"
    // present, "/v/new/a.txt" leaves "/v" as prefix and "a.txt", "new" in `rest`, which is then
    // appended in reverse. An error other than absence, such as a denied folder, ends the search,
    // because what lies behind it cannot be judged.
    for (;;) {
        const auto status = fs::symlink_status(prefix, error);
        if (error && !is_absent(error)) return fail(Error(error.message()));
        if (!error && fs::exists(status)) break;
        if (prefix == prefix.root_path()) break;
        rest.push_back(prefix.filename());
        prefix = prefix.parent_path();
    }
    // Follows the links in the existing part. A link to nothing fails here instead of passing as a
    // missing name, since opening it would lead to wherever it points.
    fs::path resolved = fs::canonical(prefix, error);
    if (error) {
        std::error_code ignored;
        return fail(Error(fs::is_symlink(fs::symlink_status(prefix, ignored)) ? "a link to nothing" : error.message()));
    }
    // What does not exist holds no links, so ".." there is exact lexically.
    for (auto part = rest.rbegin(); part != rest.rend(); ++part) resolved /= *part;
    resolved = resolved.lexically_normal();
    // A path given as "/v/new/" still ends in a slash here, that is, in an empty file name; its
    // parent is "/v/new". The root has no file name either and stays as it is.
    if (!resolved.has_filename() && resolved != resolved.root_path()) resolved = resolved.parent_path();
    return resolved;
}

FolderGrants::FolderGrants(fs::path remembered) : file_(std::move(remembered)) {
    std::error_code error;
    // Looks at the link itself, so even a link to nothing counts as a remembered file.
    if (!fs::exists(fs::symlink_status(file_, error))) return;
    had_file_ = true;
    auto text = read_whole_file(file_);
    if (!text) {
        log_err("[quilldrake] " + text.error().message + "; starting with no remembered folders\n");
        return;
    }
    // Parsing without exceptions: broken JSON gives a discarded value, which is not an object and
    // so ends in the message below.
    const auto data = nlohmann::json::parse(*text, nullptr, false);
    if (!data.is_object() || !data.contains("grants") || !data["grants"].is_array()) {
        log_err("[quilldrake] cannot read " + file_.string() + ": not a list of folders; starting with no remembered folders\n");
        return;
    }
    for (const auto& entry : data["grants"]) {
        if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string()) continue;
        // An entry without "access" gives read only, and one without "covers" stands for a folder.
        const Access access = entry.value("access", "read") == std::string("write") ? Access::write : Access::read;
        const Covers scope = entry.value("covers", "folder") == std::string("file") ? Covers::file : Covers::folder;
        // Kept as written: the folder may be missing now (an unplugged disk)
        // and come back.
        entries_.push_back(Entry{fs::path(entry["path"].get<std::string>()), access, scope, true});
    }
}

void FolderGrants::add_locked(const std::string& path, Access access, Covers scope, bool remembered) {
    auto resolved = resolve(path);
    if (!resolved) {
        log_err("[quilldrake] not granting " + path + ": " + resolved.error().message + "\n");
        return;
    }
    entries_.push_back(Entry{std::move(*resolved), access, scope, remembered});
}

void FolderGrants::add_fixed(const std::string& path, Access access, Covers scope) {
    std::lock_guard lock(mutex_);
    add_locked(path, access, scope, false);
}

Status FolderGrants::grant(const std::string& path, Access access, Covers scope) {
    std::lock_guard lock(mutex_);
    auto resolved = resolve(path);
    if (!resolved) return fail(Error("cannot use " + path + ": " + resolved.error().message));
    // Already covered: nothing new to remember.
    for (const auto& entry : entries_) {
        // An existing entry is enough if it gives at least the access asked for and covers at
        // least as much. A write grant on folder "/v" already includes reading "/v/a.mp4"; a read
        // grant on "/v" does not include writing there, so a second entry is added. A file entry
        // never stands in for a folder request.
        if ((entry.access == Access::write || access == Access::read) &&
            (covers(entry.path, entry.covers, *resolved) && (scope == Covers::file || entry.covers == Covers::folder))) {
            return {};
        }
    }
    // Added before saving, so the grant holds for this run even if the file cannot be written.
    entries_.push_back(Entry{std::move(*resolved), access, scope, true});
    return save_locked();
}

Status FolderGrants::save_locked() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : entries_) {
        if (!entry.remembered) continue;
        list.push_back({{"path", entry.path.string()}, {"access", access_name(entry.access)}, {"covers", covers_name(entry.covers)}});
    }
    const nlohmann::json data{{"grants", list}};
    std::error_code ignored;
    // A failure here needs no report of its own, as the write that follows then fails and returns
    // the Error.
    fs::create_directories(file_.parent_path(), ignored);
    // The replace handler keeps dump() from throwing on a path that is not valid UTF-8, which
    // Linux file names may be.
    return write_file_atomically(file_, data.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

Status FolderGrants::save() const {
    std::lock_guard lock(mutex_);
    return save_locked();
}

bool FolderGrants::allows_locked(const fs::path& resolved, Access access) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return (access == Access::read || entry.access == Access::write) && covers(entry.path, entry.covers, resolved);
    });
}

bool FolderGrants::allows(const std::string& path, Access access) const {
    // Resolved before the lock is taken: this may wait on a slow disk and uses no member. A path
    // that cannot be resolved is not allowed.
    auto resolved = resolve(path);
    if (!resolved) return false;
    std::lock_guard lock(mutex_);
    return allows_locked(*resolved, access);
}

Status FolderGrants::check(const std::string& path, Access access, const char* what) const {
    auto resolved = resolve(path);
    if (!resolved) return fail(Error(std::string("cannot ") + what + " " + path + ": " + resolved.error().message));
    std::lock_guard lock(mutex_);
    if (allows_locked(*resolved, access)) return {};
    // Reached only after a refusal, to choose the wording: a place that is readable but not
    // writable gets the message about saving.
    if (access == Access::write && allows_locked(*resolved, Access::read)) {
        return fail(Error(std::string("cannot ") + what + " " + path + ": not in a folder you chose to save into"));
    }
    return fail(Error(std::string("cannot ") + what + " " + path + ": not in a folder you chose"));
}

}  // namespace quill::shell
