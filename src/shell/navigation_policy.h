// Where the window may go: the application's own pages load in it; other
// sites open in the system browser, and only on the user's click; everything
// else (other schemes, pop-ups, pages a script opens) goes nowhere.
//
// Threading: navigation_for() is pure and callable from any thread;
// follow_navigation_policy() is main thread only.
#pragma once

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace quill::shell {

enum class Navigation { load_in_window, open_in_browser, refuse };

// `new_window`: the page asked for a new window (a link with a target, window.open).
Navigation navigation_for(const std::string& uri, bool new_window, bool user_gesture);

// Decides every navigation of `view` with navigation_for().
void follow_navigation_policy(WebKitWebView* view);

}  // namespace quill::shell
