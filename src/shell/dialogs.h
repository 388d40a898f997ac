// The system dialogs the interface asks for: choosing files or a folder, and
// yes/no, OK/Cancel and plain messages. Each is modal to the window and
// answers through the Responder when the user has chosen; the main loop keeps
// running meanwhile.
//
// Threading: main thread only.
#pragma once

#include <nlohmann/json.hpp>

#include "shell/command_bridge.h"

typedef struct _GtkWindow GtkWindow;

namespace quill::shell {

// {title?, filters?: [{name, extensions}], defaultPath?} -> [paths], empty when cancelled.
void open_files_dialog(GtkWindow* parent, const nlohmann::json& args, Responder respond);
// {title?, defaultPath?} -> folder or null.
void pick_folder_dialog(GtkWindow* parent, const nlohmann::json& args, Responder respond);

enum class QuestionKind { yes_no, ok_cancel, message };
// {message, title?} -> true for Yes/OK (null for a plain message).
void question_dialog(GtkWindow* parent, QuestionKind kind, const nlohmann::json& args, Responder respond);

}  // namespace quill::shell
