/*
 * Names the thread through pthread_setname_np, whose refusal of a longer name is ignored.
 */
#include "common/platform/thread_name.h"

#include <pthread.h>

namespace quill {

void set_current_thread_name(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace quill
