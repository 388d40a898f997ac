/*
 * Re-executes the program at most once: the variable set here survives the exec, so the second run
 * returns at the first check.
 */
#include "common/platform/openmp_limit.h"

#include <cstdlib>
#include <unistd.h>

namespace quill {

void run_with_one_openmp_thread(char** argv) {
    if (std::getenv("OMP_THREAD_LIMIT") != nullptr) return;
    if (::setenv("OMP_THREAD_LIMIT", "1", 1) != 0) return;
    ::execv("/proc/self/exe", argv);
}

}  // namespace quill
