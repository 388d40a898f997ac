/*
 * Implements the file operations the page can ask for as commands on the bridge. Each handler gets
 * its path or paths through path_argument, which reads the argument and asks the grants, and
 * touches the file system only once that has succeeded. Failures it detects are returned as Error
 * values, and commands with nothing to report answer null. The handlers keep no state of their
 * own; what they share is the FolderGrants reference captured at registration.
 */
#include "shell/file_commands.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <system_error>

#include "shell/atomic_file.h"
#include "shell/folder_grants.h"
#include "common/utf8.h"

namespace quill::shell {

namespace fs = std::filesystem;

namespace {

Error path_error(const char* what, const std::string& path, const std::error_code& error) {
    return Error::from_errno(error.value(), std::string("cannot ") + what + " " + path);
}

// The named path, once the grants allow `access` to it; `what` names the
// operation in the refusal ("cannot read P: not in a folder you chose").
Result<std::string> path_argument(const FolderGrants& grants, const nlohmann::json& args, Access access,
                                  const char* what, const char* name = "path") {
    // The tests run from the argument itself to the grants. An empty path would be refused by the
    // grants too, but here the message can name the argument, which matters for commands that take
    // both "from" and "to".
    auto path = text_argument(args, name);
    if (!path) return path;
    if (path->empty()) return fail(std::string("empty path in argument ") + name);
    if (auto allowed = grants.check(*path, access, what); !allowed) return fail(allowed.error());
    return path;
}

CommandResult read_text(const FolderGrants& grants, const nlohmann::json& args) {
    auto path = path_argument(grants, args, Access::read, "read");
    if (!path) return fail(path.error());
    auto text = read_whole_file(*path);
    if (!text) return fail(text.error());
    // JSON strings are UTF-8, and nlohmann::json throws by default when it serializes other bytes.
    // Testing here turns a binary file into an ordinary Error that names it.
    if (!is_valid_utf8(*text)) return fail("cannot read " + *path + " as text: it is not UTF-8");
    return nlohmann::json(std::move(*text));
}

CommandResult write_text(const FolderGrants& grants, const nlohmann::json& args) {
    auto path = path_argument(grants, args, Access::write, "write");
    if (!path) return fail(path.error());
    // Fetched before anything is written, so a request without usable contents leaves the file as
    // it was.
    auto contents = text_argument(args, "contents");
    if (!contents) return fail(contents.error());
    if (auto written = write_file_atomically(*path, *contents); !written) return fail(written.error());
    return nlohmann::json(nullptr);
}

CommandResult read_dir(const FolderGrants& grants, const nlohmann::json& args) {
    auto path = path_argument(grants, args, Access::read, "list");
    if (!path) return fail(path.error());
    std::error_code error;
    fs::directory_iterator entries(*path, error);
    if (error) return fail(path_error("list", *path, error));
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : entries) {
        std::error_code ignored;
        // The path is the requested folder joined with the name: listing "/v" gives "/v/a.mp4".
        // "." and ".." are not listed, and the order is whatever the file system yields, so a
        // caller that needs sorting must do it. is_directory follows links, so a link to a folder
        // counts as a folder; an entry that cannot be examined is listed as not being one.
        list.push_back({{"name", entry.path().filename().string()},
                        {"path", entry.path().string()},
                        {"isDirectory", entry.is_directory(ignored)}});
    }
    return list;
}

// False means the path may be looked at but nothing was found. A path outside the grants is an
// Error instead, and so is a link to nothing, which the grants cannot resolve.
CommandResult exists(const FolderGrants& grants, const nlohmann::json& args) {
    auto path = path_argument(grants, args, Access::read, "look for");
    if (!path) return fail(path.error());
    std::error_code error;
    return nlohmann::json(fs::exists(*path, error));
}

CommandResult copy_file(const FolderGrants& grants, const nlohmann::json& args) {
    auto from = path_argument(grants, args, Access::read, "copy", "from");
    if (!from) return fail(from.error());
    auto to = path_argument(grants, args, Access::write, "copy to", "to");
    if (!to) return fail(to.error());
    std::error_code error;
    // Without overwrite_existing an existing target would be an error. `to` names the new file
    // itself, not a folder to copy into.
    fs::copy_file(*from, *to, fs::copy_options::overwrite_existing, error);
    if (error) return fail(Error::from_errno(error.value(), "cannot copy " + *from + " to " + *to));
    return nlohmann::json(nullptr);
}

CommandResult remove_file(const FolderGrants& grants, const nlohmann::json& args) {
    auto path = path_argument(grants, args, Access::write, "remove");
    if (!path) return fail(path.error());
    std::error_code error;
    // fs::remove would also delete an empty folder, so folders are turned away first.
    // symlink_status looks at a link rather than at its target: a link to a folder passes, and the
    // removal below takes away only the link.
    if (fs::is_directory(fs::symlink_status(*path, error))) return fail("cannot remove " + *path + ": it is a folder");
    if (!fs::remove(*path, error)) {
        // fs::remove returns false without an error when there was nothing to remove; that becomes
        // "no such file", so the caller learns that nothing was deleted.
        if (!error) error = std::make_error_code(std::errc::no_such_file_or_directory);
        return fail(path_error("remove", *path, error));
    }
    return nlohmann::json(nullptr);
}

// Moves `from` to `to` in one step. Without "replace" an existing `to` is never
// overwritten (RENAME_NOREPLACE; link and unlink where the file system lacks it).
CommandResult rename_file(const FolderGrants& grants, const nlohmann::json& args) {
    // The source needs write access as well, because a rename takes it out of its folder.
    auto from = path_argument(grants, args, Access::write, "rename", "from");
    if (!from) return fail(from.error());
    auto to = path_argument(grants, args, Access::write, "rename to", "to");
    if (!to) return fail(to.error());
    // Only a JSON true allows replacement; an absent value, 1 or "true" keeps the existing target
    // protected.
    const bool replace = args.is_object() && args.contains("replace") && args["replace"].is_boolean() && args["replace"].get<bool>();
    int result = 0;
    if (replace) {
        result = ::rename(from->c_str(), to->c_str());
    } else {
        result = ::renameat2(AT_FDCWD, from->c_str(), AT_FDCWD, to->c_str(), RENAME_NOREPLACE);
        // These two codes mean that the flag or the call is not supported. An existing target
        // gives EEXIST, which skips the fallback and is reported below. link() also refuses an
        // existing name, so the fallback keeps the same promise, but it cannot move folders. No
        // branch copies data, so a move to another file system fails.
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            result = ::link(from->c_str(), to->c_str());
            if (result == 0) ::unlink(from->c_str());
        }
    }
    if (result != 0) {
        return fail(Error::from_errno(errno, "cannot rename " + *from + " to " + *to));
    }
    return nlohmann::json(nullptr);
}

CommandResult create_dir(const FolderGrants& grants, const nlohmann::json& args) {
    auto path = path_argument(grants, args, Access::write, "create");
    if (!path) return fail(path.error());
    std::error_code error;
    // Missing parents are created too, and a folder that already exists is a success, so the
    // command can be repeated.
    fs::create_directories(*path, error);
    if (error) return fail(path_error("create", *path, error));
    return nlohmann::json(nullptr);
}

CommandResult stat(const FolderGrants& grants, const nlohmann::json& args) {
    auto path = path_argument(grants, args, Access::read, "read");
    if (!path) return fail(path.error());
    // The enclosing function hides the system's name, so both the struct and the call below need
    // the leading "::". The call follows links and describes the target.
    struct ::stat info{};
    if (::stat(path->c_str(), &info) != 0) {
        return fail(path_error("read", *path, std::error_code(errno, std::generic_category())));
    }
    const bool is_directory = S_ISDIR(info.st_mode);
    // Widened before the multiplication, so the product is computed in 64 bits. Nanoseconds are
    // cut, not rounded: 12 s and 345678901 ns give 12000 + 345 = 12345.
    const std::int64_t mtime_ms = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return nlohmann::json{{"size", is_directory ? std::int64_t{0} : static_cast<std::int64_t>(info.st_size)},
                          {"mtimeMs", mtime_ms},
                          {"isDirectory", is_directory}};
}

}  // namespace

void add_file_commands(CommandBridge& bridge, const FolderGrants& grants) {
    // All of these run in order, so a request sees the effect of the one before it, such as a
    // write into a folder just created. The lambdas hold `grants` by reference.
    bridge.add("shell:fs.read_text", RunsOn::in_order, [&grants](const nlohmann::json& args) { return read_text(grants, args); });
    bridge.add("shell:fs.write_text", RunsOn::in_order, [&grants](const nlohmann::json& args) { return write_text(grants, args); });
    bridge.add("shell:fs.read_dir", RunsOn::in_order, [&grants](const nlohmann::json& args) { return read_dir(grants, args); });
    bridge.add("shell:fs.exists", RunsOn::in_order, [&grants](const nlohmann::json& args) { return exists(grants, args); });
    bridge.add("shell:fs.copy_file", RunsOn::in_order, [&grants](const nlohmann::json& args) { return copy_file(grants, args); });
    bridge.add("shell:fs.remove_file", RunsOn::in_order, [&grants](const nlohmann::json& args) { return remove_file(grants, args); });
    bridge.add("shell:fs.rename", RunsOn::in_order, [&grants](const nlohmann::json& args) { return rename_file(grants, args); });
    bridge.add("shell:fs.create_dir", RunsOn::in_order, [&grants](const nlohmann::json& args) { return create_dir(grants, args); });
    bridge.add("shell:fs.stat", RunsOn::in_order, [&grants](const nlohmann::json& args) { return stat(grants, args); });
}

}  // namespace quill::shell
