#include "shell/user_folders.h"

#include <cstdlib>

#include <glib.h>

#include "common/platform/executable_dir.h"

namespace quill::shell {

namespace {

std::string with_separator(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string home() {
    const char* value = std::getenv("HOME");
    return value && *value ? value : g_get_home_dir();
}

// An XDG base directory: the variable when it holds an absolute path, else the
// default under the home folder.
std::string xdg_dir(const char* variable, const char* fallback_under_home) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return with_separator(value);
    return with_separator(home() + "/" + fallback_under_home);
}

}  // namespace

std::string user_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::string user_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

std::string user_video_dir() {
    // GLib reads user-dirs.dirs once per process; a missing entry means no folder.
    const char* videos = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS);
    if (videos && *videos) return with_separator(videos);
    return with_separator(home() + "/Videos");
}

Result<std::string> application_dir() {
    auto dir = executable_dir();
    if (!dir) return fail(dir.error());
    return with_separator(dir->string());
}

}  // namespace quill::shell
