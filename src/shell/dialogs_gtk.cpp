/*
 * Shows GTK dialogs without blocking and turns the user's answer into a JSON reply. Both file
 * pickers go through run_chooser and differ in action, multiple selection and default title, while
 * question_dialog builds a message dialog itself. In either case the Responder moves into a small
 * heap object that is handed to the "response" signal as its user data. The handler takes that
 * object back into a unique_ptr, replies and lets the dialog go, so the function that opened the
 * dialog has returned long before.
 */
#include "shell/dialogs.h"

#include <memory>

#include <gtk/gtk.h>

namespace quill::shell {

namespace {

// Anything but a string under `name` gives the fallback, and so does an `args` that is not an
// object, since contains() is false there. The test has to come first: operator[] on a const
// object requires the key to exist.
std::string optional_text(const nlohmann::json& args, const char* name, std::string fallback = {}) {
    return args.contains(name) && args[name].is_string() ? args[name].get<std::string>() : fallback;
}

struct Pending {
    Responder respond;
};

// An existing folder becomes the folder shown; another path is handed over as a file name, so that
// the chooser starts at that file. An empty path leaves the starting place to GTK.
void set_default_path(GtkFileChooser* chooser, const std::string& path) {
    if (path.empty()) return;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else {
        gtk_file_chooser_set_filename(chooser, path.c_str());
    }
}

void add_filters(GtkFileChooser* chooser, const nlohmann::json& filters) {
    if (!filters.is_array()) return;
    for (const auto& filter : filters) {
        if (!filter.is_object()) continue;
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, optional_text(filter, "name", "Files").c_str());
        if (filter.contains("extensions") && filter["extensions"].is_array()) {
            for (const auto& extension : filter["extensions"]) {
                if (!extension.is_string()) continue;
                const std::string ext = extension.get<std::string>();
                // Case-insensitive: "*.[mM][pP]4".
                std::string pattern = "*.";
                for (char c : ext) {
                    // The ASCII functions ignore the locale and leave other bytes alone, so a
                    // multi-byte UTF-8 letter passes through whole. A character without case is
                    // added as it is: "7z" gives "*.7[zZ]".
                    const char lower = static_cast<char>(g_ascii_tolower(c));
                    const char upper = static_cast<char>(g_ascii_toupper(c));
                    if (lower != upper) pattern += std::string("[") + lower + upper + "]";
                    else pattern += c;
                }
                gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
            }
        }
        // The chooser takes over the filter's floating reference, so nothing is released here.
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
}

struct Question {
    Responder respond;
    QuestionKind kind;
};

void on_question_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Question> question(static_cast<Question*>(data));
    // Closing the dialog by its window button or Escape arrives as yet another response code and
    // so counts as No or Cancel.
    const bool yes = response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK;
    question->respond(question->kind == QuestionKind::message ? nlohmann::json(nullptr) : nlohmann::json(yes));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_chooser_response(GtkNativeDialog* native, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    g_autoptr(GtkFileChooserNative) dialog = GTK_FILE_CHOOSER_NATIVE(native);  // the reference run_chooser made
    // Read back from the chooser, so Pending need not carry it. It decides the shape of the reply:
    // a list, empty on cancel, or a single path, null on cancel.
    const bool multiple = gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialog));
    nlohmann::json result = multiple ? nlohmann::json::array() : nlohmann::json(nullptr);
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* file = files; file; file = file->next) {
            if (multiple) result.push_back(static_cast<const char*>(file->data));
            else if (result.is_null()) result = static_cast<const char*>(file->data);
        }
        g_slist_free_full(files, g_free);  // a list of strings: no autoptr type for it
    }
    pending->respond(result);
}

void run_chooser(GtkWindow* parent, GtkFileChooserAction action, bool multiple, const nlohmann::json& args,
                 Responder respond, const char* default_title) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(optional_text(args, "title", default_title).c_str(),
                                                               parent, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    set_default_path(chooser, optional_text(args, "defaultPath"));
    if (args.contains("filters")) add_filters(chooser, args["filters"]);
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), new Pending{std::move(respond)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void open_files_dialog(GtkWindow* parent, const nlohmann::json& args, Responder respond) {
    run_chooser(parent, GTK_FILE_CHOOSER_ACTION_OPEN, true, args, std::move(respond), "Open");
}

void pick_folder_dialog(GtkWindow* parent, const nlohmann::json& args, Responder respond) {
    run_chooser(parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, args, std::move(respond), "Choose a folder");
}

void question_dialog(GtkWindow* parent, QuestionKind kind, const nlohmann::json& args, Responder respond) {
    const std::string message = optional_text(args, "message");
    const GtkButtonsType buttons = kind == QuestionKind::yes_no      ? GTK_BUTTONS_YES_NO
                                   : kind == QuestionKind::ok_cancel ? GTK_BUTTONS_OK_CANCEL
                                                                     : GTK_BUTTONS_OK;
    const GtkMessageType type = kind == QuestionKind::message ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION;
    // The message goes in as an argument to "%s", because the parameter is a printf format and a
    // "%" in the page's text would otherwise be interpreted.
    GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type, buttons,
                                               "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), optional_text(args, "title", "Quilldrake").c_str());
    // The parentheses around the new-expression keep the comma inside its braces from splitting
    // the macro's argument.
    g_signal_connect(dialog, "response", G_CALLBACK(on_question_response), (new Question{std::move(respond), kind}));
    gtk_widget_show(dialog);
}

}  // namespace quill::shell
