// How long ago the running process started (its fork, so a re-execution for
// the OpenMP limit counts too), in milliseconds, at the kernel's clock-tick
// resolution. For start-up log lines; -1 when unknown.
#pragma once

namespace quill::shell {

long long process_age_ms();

}  // namespace quill::shell
