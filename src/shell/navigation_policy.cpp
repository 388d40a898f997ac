/*
 * Sorts an address into one of three outcomes by its prefix, refusing whatever no rule matches.
 */
#include "shell/navigation_policy.h"

namespace quill::shell {

namespace {

bool starts_with_any(const std::string& uri, std::initializer_list<const char*> prefixes) {
    for (const char* prefix : prefixes) {
        if (uri.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace

Navigation navigation_for(const std::string& uri, bool new_window, bool user_gesture) {
    // A new-window request for one of the application's own pages fails both tests, so it is
    // refused even on a click.
    if (!new_window && starts_with_any(uri, {"quilldrake://app/", "about:", "blob:", "data:"})) {
        return Navigation::load_in_window;
    }
    if (user_gesture && starts_with_any(uri, {"http://", "https://", "mailto:"})) return Navigation::open_in_browser;
    return Navigation::refuse;
}

}  // namespace quill::shell
