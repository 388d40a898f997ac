// Files dragged onto the window from another program. The window takes every
// such drag itself (the page never sees it as a browser drop) and tells the
// page "file-drop-hover" (paths) once while the files hover, then either
// "file-drop" (paths) or "file-drop-cancelled". What is dropped becomes
// readable through the file commands: each file, or each folder with its videos.
// Drags inside the page stay the page's.
//
// The drag goes through explicit states:
//   idle --motion--> hover_asked --data--> hovering --leave--> idle (cancelled)
//   any --drop--> dropping --data--> idle (dropped)
// GTK sends a leave before every drop, so a leave is judged from an idle
// callback, once the drop had its turn; that callback holds its own reference
// to the target.
//
// Threading: main thread only.
#pragma once

#include <memory>

#include "shell/folder_grants.h"
#include "shell/page_channel.h"

typedef struct _WebKitWebView WebKitWebView;

namespace quill::shell {

enum class DropState { idle, hover_asked, hovering, dropping };

class FileDropTarget : public std::enable_shared_from_this<FileDropTarget> {
public:
    // Takes the drags of `view`. The grants must outlive the target; the
    // channel is shared, since a pending idle callback may outlive the window
    // (the channel then drops what it is given).
    static std::shared_ptr<FileDropTarget> attach(WebKitWebView* view, std::shared_ptr<PageChannel> channel,
                                                  FolderGrants& grants);

    DropState state() const { return state_; }

private:
    struct Signals;
    FileDropTarget(WebKitWebView* view, std::shared_ptr<PageChannel> channel, FolderGrants& grants)
        : view_(view), channel_(std::move(channel)), grants_(grants) {}

    void judge_leave();

    WebKitWebView* view_;
    std::shared_ptr<PageChannel> channel_;
    FolderGrants& grants_;
    DropState state_ = DropState::idle;
};

}  // namespace quill::shell
