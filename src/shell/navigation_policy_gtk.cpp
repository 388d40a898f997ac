/*
 * Connects WebKit's policy signal to navigation_for() and carries out the answer: let the view
 * load the address, hand it to the desktop's default application, or drop it. The handler keeps no
 * state between calls.
 */
#include "shell/navigation_policy.h"

#include <webkit2/webkit2.h>

#include "common/log.h"

namespace quill::shell {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // FALSE leaves the remaining kind, decisions about responses, to WebKit's default
        // handling.
        return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    switch (navigation_for(uri, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                           webkit_navigation_action_is_user_gesture(action))) {
        case Navigation::load_in_window:
            webkit_policy_decision_use(decision);
            return TRUE;
        case Navigation::open_in_browser: {
            g_autoptr(GError) error = nullptr;
            if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
                log_err("[quilldrake] cannot open " + uri + ": " + error->message + "\n");
            }
            // Leaves the switch for the ignore below: the view must stay on its page whether or
            // not the launch worked.
            break;
        }
        case Navigation::refuse:
            break;
    }
    webkit_policy_decision_ignore(decision);
    // TRUE tells WebKit the decision is made, so no later handler takes it up.
    return TRUE;
}

}  // namespace

void follow_navigation_policy(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace quill::shell
