/*
 * Takes over file drags on the web view by handling four GTK drag signals ahead of the view's own
 * handlers. Motion and drop both ask the drag source for its list of URIs; the answer arrives
 * later in on_data, where the state tells which of the two asked. A drop grants read access and
 * then reports the paths, a hover only reports them. Signals holds the C callbacks, which find the
 * target through their user data.
 */
#include "shell/file_drop.h"

#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "common/log.h"

namespace quill::shell {

namespace {

std::vector<std::string> paths_of_uri_list(GtkSelectionData* data) {
    std::vector<std::string> paths;
    g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
    for (gchar** uri = uris; uri && *uri; ++uri) {
        if (g_autofree gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) paths.emplace_back(path);
    }
    return paths;
}

GdkAtom uri_list_target() { return gdk_atom_intern_static_string("text/uri-list"); }

// Files dragged in from another program; drags inside the page stay the page's.
bool carries_files(GdkDragContext* context) {
    // GTK knows the source widget only for drags that began in this application, so null means
    // another program.
    if (gtk_drag_get_source_widget(context) != nullptr) return false;
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list_target()) return true;
    }
    return false;
}

// What the user dropped may be read: the videos, or a folder of them.
void grant_dropped(FolderGrants& grants, const std::vector<std::string>& paths) {
    // A path that fails is logged and the others still get their turn. Access is read only, so a
    // drop does not let the page write there.
    for (const auto& path : paths) {
        const Covers scope = g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) ? Covers::folder : Covers::file;
        if (auto granted = grants.grant(path, Access::read, scope); !granted) {
            log_err("[quilldrake] " + granted.error().message + "\n");
        }
    }
}

}  // namespace

struct FileDropTarget::Signals {
    static FileDropTarget& target(gpointer data) { return *static_cast<FileDropTarget*>(data); }

    static gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
        if (!carries_files(context)) return FALSE;
        auto& self = target(data);
        // Motion is signalled again and again during a hover; only the first one from idle asks
        // for the data, so the page hears of the hover once. The status below still has to answer
        // each motion, and TRUE keeps the view's own handler from running.
        if (self.state_ == DropState::idle) {
            self.state_ = DropState::hover_asked;
            gtk_drag_get_data(widget, context, uri_list_target(), time);
        }
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        return TRUE;
    }

    static void on_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
        if (!carries_files(context)) return;
        // The idle callback gets a heap copy of the shared_ptr, which keeps the target alive until
        // it has run. The destroy function frees the copy, also if the source is removed unrun.
        auto* owned = new std::shared_ptr<FileDropTarget>(target(data).shared_from_this());
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer held) -> gboolean {
                (*static_cast<std::shared_ptr<FileDropTarget>*>(held))->judge_leave();
                return G_SOURCE_REMOVE;
            },
            owned, [](gpointer held) { delete static_cast<std::shared_ptr<FileDropTarget>*>(held); });
    }

    static gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
        if (!carries_files(context)) return FALSE;
        target(data).state_ = DropState::dropping;
        gtk_drag_get_data(widget, context, uri_list_target(), time);
        return TRUE;
    }

    static void on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
                        gpointer data) {
        if (!carries_files(context)) return;
        auto& self = target(data);
        // This signal has no return value to claim it with, so its emission is stopped by name to
        // keep the data from the view's own handler.
        g_signal_stop_emission_by_name(self.view_, "drag-data-received");
        if (self.state_ == DropState::dropping) {
            const auto paths = paths_of_uri_list(selection);
            self.state_ = DropState::idle;
            // Granted before the page is told, since it may ask for the files as soon as it gets
            // the event.
            grant_dropped(self.grants_, paths);
            (void)self.channel_->emit("file-drop", paths);
            gtk_drag_finish(context, TRUE, FALSE, time);
        } else if (self.state_ == DropState::hover_asked) {
            self.state_ = DropState::hovering;
            (void)self.channel_->emit("file-drop-hover", paths_of_uri_list(selection));
        }
    }
};

std::shared_ptr<FileDropTarget> FileDropTarget::attach(WebKitWebView* view, std::shared_ptr<PageChannel> channel,
                                                      FolderGrants& grants) {
    std::shared_ptr<FileDropTarget> drop(new FileDropTarget(view, std::move(channel), grants));
    // The handlers get a plain pointer that holds no reference, so the caller must keep the
    // returned target for as long as the view can emit these signals.
    g_signal_connect(view, "drag-motion", G_CALLBACK(Signals::on_motion), drop.get());
    g_signal_connect(view, "drag-leave", G_CALLBACK(Signals::on_leave), drop.get());
    g_signal_connect(view, "drag-drop", G_CALLBACK(Signals::on_drop), drop.get());
    g_signal_connect(view, "drag-data-received", G_CALLBACK(Signals::on_data), drop.get());
    return drop;
}

void FileDropTarget::judge_leave() {
    if (state_ == DropState::dropping) return;  // the drop answers
    // A drag that left before its data came (hover_asked) was never announced, so there is nothing
    // to cancel. After a finished drop the state is already idle, and nothing is sent either.
    const bool reported = state_ == DropState::hovering;
    state_ = DropState::idle;
    if (reported) (void)channel_->emit("file-drop-cancelled", nullptr);
}

}  // namespace quill::shell
