/*
 * Adds the two signals to the thread's mask with SIG_BLOCK, so signals blocked earlier stay
 * blocked.
 */
#include "common/platform/stop_signals.h"

#include <pthread.h>

namespace quill {

sigset_t block_stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

}  // namespace quill
