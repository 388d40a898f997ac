/*
 * Builds the GTK window around one WebKit view and carries messages between its page and the
 * command bridge. A script message from the page goes through an origin check to the bridge, and
 * the reply returns over the shared channel. Closing is a small state machine: a request hides the
 * window, tells the page and starts a timer, and the page, the timer or a second request then
 * destroys the window. The destroy handler marks the window closed, shuts the channel and ends the
 * main loop.
 */
#include "shell/main_window.h"

#include <webkit2/webkit2.h>

#include "shell/app_identity.h"
#include "shell/app_scheme.h"
#include "shell/file_drop.h"
#include "shell/navigation_policy.h"
#include "common/log.h"
#include "shell/page_bridge_script.h"
#include "shell/process_age.h"
#include "shell/software_rendering.h"

namespace quill::shell {

namespace {

bool is_app_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    const std::string origin = std::string(kAppOrigin) + "/";
    return uri && std::string(uri).rfind(origin, 0) == 0;
}

}  // namespace

// Static functions with the C signatures GLib expects, nested here so they can reach the window's
// private members. Each `data` is the MainWindow itself, which therefore has to stay at the same
// address while signals can fire.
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
        // A message that is not a string is dropped without a reply.
        if (!jsc_value_is_string(value)) return;
        g_autofree gchar* text = jsc_value_to_string(value);
        // Replies may come after the window has gone: they hold the channel.
        std::shared_ptr<PageChannel> channel = self->channel_;
        self->bridge_.dispatch(text, [channel](std::uint64_t id, const CommandResult& reply) { channel->reply(id, reply); });
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        // Load events come in several stages and again on every reload; the flag keeps the logged
        // time that of the first finished load.
        if (event != WEBKIT_LOAD_FINISHED || self->page_loaded_) return;
        self->page_loaded_ = true;
        log_out("[quilldrake] page loaded " + std::to_string(process_age_ms()) + " ms after start\n");
    }

    // Returning TRUE stops GTK's default handling, which would destroy the window before the page
    // could save.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<MainWindow*>(data)->request_close();
        return TRUE;  // the page closes the window once it has finished
    }

    static gboolean on_close_grace_ended(gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        // Cleared first, so that close() does not try to remove the source now running;
        // G_SOURCE_REMOVE ends it.
        self->close_timer_ = 0;
        log_err("[quilldrake] the page did not finish closing within " + std::to_string(kCloseGraceSeconds) +
                " s; closing without it\n");
        self->close();
        return G_SOURCE_REMOVE;
    }

    // Reached however the window gets destroyed. With `closed_` set, later calls to
    // request_close(), close() and the destructor leave the dead widget alone.
    static void on_destroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        self->closed_ = true;
        self->channel_->close();
        gtk_main_quit();
    }

    // Hands the driver the existing view instead of opening another one.
    static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
        return static_cast<MainWindow*>(data)->view_;
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
        webkit_application_info_set_name(info, kProgramName);
        webkit_application_info_set_version(info, 0, 13, 2);
        webkit_automation_session_set_application_info(session, info);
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

    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    g_autoptr(WebKitUserScript) script = webkit_user_script_new(kPageBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // With no renderer name the GPU path is kept; `software_rendering` is true only when
    // `renderer` holds a name, which the log line below relies on.
    const auto renderer = gl_renderer_name();
    const bool software_rendering = renderer && is_software_renderer(*renderer);
    if (software_rendering) {
        // The page leaves out animations that would repaint on the CPU every frame.
        g_autoptr(WebKitUserScript) mark = webkit_user_script_new(kSoftwareRenderingScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, mark);
    }
    // Connected before the handler is registered, so no early message is missed. The detail after
    // "::" must equal the registered name.
    g_signal_connect(content, "script-message-received::quilldrake", G_CALLBACK(Callbacks::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content, "quilldrake");

    // These three properties can be set only at construction, so the context, scripts and message
    // handler have to be ready by now.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                         "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
    channel_ = std::make_shared<PageChannel>(view_);

    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    // The interface's log lines reach standard output like the backend's, so a
    // batch run shows what it exported and what failed.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    webkit_settings_set_enable_media(settings, TRUE);
    webkit_settings_set_enable_mediasource(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Lets the page's scripts start playback without a click first.
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    if (software_rendering) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        log_out("[window] OpenGL renders on the CPU (" + *renderer + "); drawing the page without GPU compositing\n");
    }

    g_signal_connect(view_, "load-changed", G_CALLBACK(Callbacks::on_load_changed), this);
    follow_navigation_policy(view_);
    file_drop_ = FileDropTarget::attach(view_, channel_, grants_);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, "main");
    gtk_window_set_title(GTK_WINDOW(window_), kWindowTitle);
    gtk_window_set_default_size(GTK_WINDOW(window_), kWindowWidth, kWindowHeight);
    gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
    gtk_window_set_icon_name(GTK_WINDOW(window_), "quilldrake");
    // The embedded icon replaces the themed one; if the resource cannot be loaded, the themed name
    // stays in effect.
    if (g_autoptr(GdkPixbuf) icon = gdk_pixbuf_new_from_resource("/app/quilldrake/icons/128x128.png", nullptr)) {
        gtk_window_set_icon(GTK_WINDOW(window_), icon);
    }
    // The default size above is what the window returns to when it is unmaximized.
    gtk_window_maximize(GTK_WINDOW(window_));
    // The container takes the view's floating reference, so destroying the window destroys the
    // view too.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(Callbacks::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(Callbacks::on_destroy), this);

    // Comes last, when every handler the load can trigger is connected.
    webkit_web_view_load_uri(view_, kAppStartPage);
}

MainWindow::~MainWindow() {
    // Destroying the widget runs on_destroy, which still uses the members; they outlive this body.
    if (!closed_ && window_) gtk_widget_destroy(window_);
}

void MainWindow::show() {
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void MainWindow::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }

// For example, a first SIGTERM hides the window and starts the 5 s wait; another at 2 s finds
// `close_requested_` set and closes then.
void MainWindow::request_close() {
    if (closed_) return;
    if (close_requested_) {
        close();
        return;
    }
    close_requested_ = true;
    gtk_widget_hide(window_);
    log_out("[quilldrake] closing: waiting for the page to save its work\n");
    // If the page cannot be told, nobody would answer, so waiting would only delay the exit.
    if (auto told = channel_->emit("close-requested", nullptr); !told) {
        close();
        return;
    }
    close_timer_ = g_timeout_add_seconds(kCloseGraceSeconds, Callbacks::on_close_grace_ended, this);
}

void MainWindow::close() {
    // A timer left running would fire after the window is gone. Calling this again is harmless,
    // since `closed_` is set during the destroy.
    if (close_timer_ != 0) {
        g_source_remove(close_timer_);
        close_timer_ = 0;
    }
    if (!closed_) gtk_widget_destroy(window_);
}

}  // namespace quill::shell
