// Names the calling thread for debuggers and `top -H` (at most 15 characters).
#pragma once

namespace quill {

void set_current_thread_name(const char* name);

}  // namespace quill
