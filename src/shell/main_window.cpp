#include "main_window.h"

#include <vector>

#include <webkit2/webkit2.h>

#include "app_identity.h"
#include "app_scheme.h"
#include "common/log.h"
#include "page_bridge_script.h"
#include "process_age.h"
#include "software_rendering.h"

namespace quill::shell {

namespace {

bool is_app_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    const std::string origin = std::string(kAppOrigin) + "/";
    return uri && std::string(uri).rfind(origin, 0) == 0;
}

bool is_external_web_address(const std::string& uri) {
    for (const char* scheme : {"http://", "https://", "mailto:"}) {
        if (uri.rfind(scheme, 0) == 0) return true;
    }
    return false;
}

bool may_load_in_window(const std::string& uri) {
    for (const char* prefix : {"quilldrake://app/", "about:", "blob:", "data:"}) {
        if (uri.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

std::vector<std::string> paths_of_uri_list(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    for (gchar** uri = uris; uri && *uri; ++uri) {
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

GdkAtom uri_list_target() { return gdk_atom_intern_static_string("text/uri-list"); }

// Files dragged in from another program; drags inside the page stay the page's.
bool carries_files(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context) != nullptr) return false;
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list_target()) return true;
    }
    return false;
}

}  // namespace

struct MainWindow::Callbacks {
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        // Only the application's own page may call commands.
        if (!is_app_page(self->view_)) {
            log_err("[quilldrake] refused a command from a page that is not the application's\n");
            return;
        }
        if (!self->first_command_seen_) {
            self->first_command_seen_ = true;
            log_out("[quilldrake] first command " + std::to_string(process_age_ms()) + " ms after start\n");
        }
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) return;
        gchar* text = jsc_value_to_string(value);
        PageChannel* channel = self->channel_.get();
        self->bridge_.dispatch(text, [channel](std::uint64_t id, const CommandResult& reply) { channel->reply(id, reply); });
        g_free(text);
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            return FALSE;
        }
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const std::string uri = webkit_uri_request_get_uri(request);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && may_load_in_window(uri)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // Other sites open in the system browser, and only on the user's click.
        if (is_external_web_address(uri) && webkit_navigation_action_is_user_gesture(action)) {
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
                log_err("[quilldrake] cannot open " + uri + ": " + error->message + "\n");
                g_error_free(error);
            }
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        if (event != WEBKIT_LOAD_FINISHED || self->page_loaded_) return;
        self->page_loaded_ = true;
        log_out("[quilldrake] page loaded " + std::to_string(process_age_ms()) + " ms after start\n");
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<MainWindow*>(data)->request_close();
        return TRUE;  // the page closes the window once it has finished
    }

    static gboolean on_close_grace_ended(gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        self->close_timer_ = 0;
        log_err("[quilldrake] the page did not finish closing within " + std::to_string(kCloseGraceSeconds) +
                " s; closing without it\n");
        self->close();
        return G_SOURCE_REMOVE;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        self->closed_ = true;
        self->channel_->close();
        gtk_main_quit();
    }

    // File drops: the window takes every drag of files itself (the page never
    // sees it as a browser drop) and reports hover, drop and cancel with the
    // paths.
    static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        if (!carries_files(context)) return FALSE;
        if (!self->hover_reported_) gtk_drag_get_data(widget, context, uri_list_target(), time);
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        return TRUE;
    }

    static void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
        if (!carries_files(context)) return;
        // GTK sends a leave before every drop; decide once the drop had its turn.
        g_idle_add(
            [](gpointer window) -> gboolean {
                auto* self = static_cast<MainWindow*>(window);
                if (!self->drop_pending_ && self->hover_reported_) {
                    self->hover_reported_ = false;
                    (void)self->channel_->emit("file-drop-cancelled", nullptr);
                }
                return G_SOURCE_REMOVE;
            },
            data);
    }

    static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        if (!carries_files(context)) return FALSE;
        self->drop_pending_ = true;
        gtk_drag_get_data(widget, context, uri_list_target(), time);
        return TRUE;
    }

    static void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                             guint time, gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        if (!carries_files(context)) return;
        g_signal_stop_emission_by_name(self->view_, "drag-data-received");
        const auto paths = paths_of_uri_list(selection);
        if (self->drop_pending_) {
            self->drop_pending_ = false;
            self->hover_reported_ = false;
            // What the user dropped may be read: the videos, or a folder of them.
            for (const auto& path : paths) {
                const Covers scope = g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) ? Covers::folder : Covers::file;
                if (auto granted = self->grants_.grant(path, Access::read, scope); !granted) {
                    log_err("[quilldrake] " + granted.error().message + "\n");
                }
            }
            (void)self->channel_->emit("file-drop", paths);
            gtk_drag_finish(context, TRUE, FALSE, time);
        } else if (!self->hover_reported_) {
            self->hover_reported_ = true;
            (void)self->channel_->emit("file-drop-hover", paths);
        }
    }

    static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
        return static_cast<MainWindow*>(data)->view_;
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, kProgramName);
        webkit_application_info_set_version(info, 0, 13, 2);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
    }
};

MainWindow::MainWindow(const CommandBridge& bridge, FolderGrants& grants, const WindowOptions& options)
    : bridge_(bridge), grants_(grants) {
    // Classic scrollbars: an overlay scrollbar's invisible hit zone (about 20 px)
    // lies over the right edge of the page's narrow scrolling lists and takes the
    // clicks meant for the buttons there (a clip card's trim "+").
    g_object_set(gtk_settings_get_default(), "gtk-overlay-scrolling", FALSE, nullptr);
    WebKitWebContext* context = webkit_web_context_get_default();
    register_app_scheme(context, options.content_security_policy);
    webkit_web_context_set_automation_allowed(context, options.automation);
    if (options.automation) g_signal_connect(context, "automation-started", G_CALLBACK(Callbacks::on_automation_started), this);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(kPageBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    const auto renderer = gl_renderer_name();
    const bool software_rendering = renderer && is_software_renderer(*renderer);
    if (software_rendering) {
        // The page leaves out animations that would repaint on the CPU every frame.
        WebKitUserScript* mark = webkit_user_script_new(kSoftwareRenderingScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, mark);
        webkit_user_script_unref(mark);
    }
    g_signal_connect(content, "script-message-received::quilldrake", G_CALLBACK(Callbacks::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content, "quilldrake");

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                         "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    channel_ = std::make_unique<PageChannel>(view_);

    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    // The interface's log lines reach standard output like the backend's, so a
    // batch run shows what it exported and what failed.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    webkit_settings_set_enable_media(settings, TRUE);
    webkit_settings_set_enable_mediasource(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    if (software_rendering) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        log_out("[window] OpenGL renders on the CPU (" + *renderer + "); drawing the page without GPU compositing\n");
    }

    g_signal_connect(view_, "load-changed", G_CALLBACK(Callbacks::on_load_changed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(Callbacks::on_decide_policy), this);
    g_signal_connect(view_, "drag-motion", G_CALLBACK(Callbacks::on_drag_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(Callbacks::on_drag_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(Callbacks::on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(Callbacks::on_drag_data), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, "main");
    gtk_window_set_title(GTK_WINDOW(window_), kWindowTitle);
    gtk_window_set_default_size(GTK_WINDOW(window_), kWindowWidth, kWindowHeight);
    gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
    gtk_window_set_icon_name(GTK_WINDOW(window_), "quilldrake");
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource("/app/quilldrake/icons/128x128.png", nullptr)) {
        gtk_window_set_icon(GTK_WINDOW(window_), icon);
        g_object_unref(icon);
    }
    gtk_window_maximize(GTK_WINDOW(window_));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(Callbacks::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(Callbacks::on_destroy), this);

    webkit_web_view_load_uri(view_, kAppStartPage);
}

MainWindow::~MainWindow() {
    if (!closed_ && window_) gtk_widget_destroy(window_);
}

void MainWindow::show() {
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void MainWindow::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }

void MainWindow::request_close() {
    if (closed_) return;
    if (close_requested_) {
        close();
        return;
    }
    close_requested_ = true;
    gtk_widget_hide(window_);
    log_out("[quilldrake] closing: waiting for the page to save its work\n");
    if (auto told = channel_->emit("close-requested", nullptr); !told) {
        close();
        return;
    }
    close_timer_ = g_timeout_add_seconds(kCloseGraceSeconds, Callbacks::on_close_grace_ended, this);
}

void MainWindow::close() {
    if (close_timer_ != 0) {
        g_source_remove(close_timer_);
        close_timer_ = 0;
    }
    if (!closed_) gtk_widget_destroy(window_);
}

}  // namespace quill::shell
