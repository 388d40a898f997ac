// Where the window may go, for each kind of address and request.
#include <gtest/gtest.h>

#include "shell/navigation_policy.h"

namespace quill::shell {
namespace {

// Runs navigation_for over a table of addresses, each with a flag for a new window and one for a
// user gesture, and compares the answer with the expected Navigation value. The page's own
// addresses load in place, web and mail addresses go to the browser on a gesture, and other
// schemes are refused. The rows don't depend on each other.
TEST(NavigationPolicy, OwnPagesLoadOtherSitesOpenOnAClickAndTheRestGoesNowhere) {
    struct Case {
        const char* uri;
        bool new_window;
        bool user_gesture;
        Navigation expected;
    };
    const Case cases[] = {
        {"quilldrake://app/index.html", false, false, Navigation::load_in_window},
        {"about:blank", false, false, Navigation::load_in_window},
        {"blob:quilldrake://app/1234", false, false, Navigation::load_in_window},
        {"data:text/plain,x", false, false, Navigation::load_in_window},
        {"quilldrake://app/index.html", true, true, Navigation::refuse},  // no second window of the page
        {"https://example.org/", false, true, Navigation::open_in_browser},
        {"https://example.org/", true, true, Navigation::open_in_browser},
        {"http://example.org/", false, true, Navigation::open_in_browser},
        {"mailto:team@example.org", false, true, Navigation::open_in_browser},
        {"https://example.org/", false, false, Navigation::refuse},  // a script's redirect, not the user's click
        {"https://example.org/", true, false, Navigation::refuse},
        {"file:///etc/passwd", false, true, Navigation::refuse},
        {"quilldrake://other/", false, true, Navigation::refuse},
        {"javascript:alert(1)", false, true, Navigation::refuse},
    };
    for (const auto& c : cases) {
        // EXPECT lets the remaining rows run after a mismatch.
        EXPECT_EQ(navigation_for(c.uri, c.new_window, c.user_gesture), c.expected)
            << c.uri << " new window " << c.new_window << " gesture " << c.user_gesture;
    }
}

}  // namespace
}  // namespace quill::shell
