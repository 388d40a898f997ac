// The application's one window: a WebKitGTK view of the embedded interface, the
// page's message channel into the command bridge, and the close button reported
// as an event. File drops (file_drop.h) and where the view may navigate
// (navigation_policy.h) have files of their own.
//
// Closing: the title bar, Alt+F4 and the process's SIGTERM/SIGINT all go through
// request_close(): the window hides at once, the page is told ("close-requested")
// and finishes its work (stores written, a running export stopped), then calls
// close(). A page that has not done so within kCloseGraceSeconds is not waited for.
//
// Threading: main thread only, except channel(), which is thread-safe.
#pragma once

#include <memory>
#include <string>

#include "shell/command_bridge.h"
#include "shell/folder_grants.h"
#include "shell/page_channel.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace quill::shell {

class FileDropTarget;

struct WindowOptions {
    std::string content_security_policy;
    bool automation = false;  // let a WebDriver session drive the window
};

class MainWindow {
public:
    // Builds the window and starts loading the page; the bridge and the grants
    // (grown by the files and folders dropped on the window) must outlive it.
    MainWindow(const CommandBridge& bridge, FolderGrants& grants, const WindowOptions& options);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void show();
    void minimize();
    // Hides the window and asks the page to finish and close it; a second
    // request while one is pending closes at once.
    void request_close();
    // Closes the window without asking; the main loop then ends.
    void close();

    // How long a hidden window waits for its page to finish closing.
    static constexpr unsigned kCloseGraceSeconds = 5;

    PageChannel& channel() { return *channel_; }
    GtkWidget* widget() const { return window_; }

private:
    struct Callbacks;

    const CommandBridge& bridge_;
    FolderGrants& grants_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::shared_ptr<PageChannel> channel_;  // shared with replies and drops that may outlive the window
    std::shared_ptr<FileDropTarget> file_drop_;
    bool closed_ = false;
    bool close_requested_ = false;
    unsigned close_timer_ = 0;
    bool page_loaded_ = false;
    bool first_command_seen_ = false;
};

}  // namespace quill::shell
