// The backend's four commands: start_job and stop_job on task threads (a job
// blocks its thread for its whole length; stopping may wait for the job slot's
// lock while a job is being built), get_port and get_access_token on the main
// thread, answered at once.
#pragma once

#include "shell/command_bridge.h"
#include "runner/event_sink.h"
#include "shell/localhost_credentials.h"
#include "runner/job_slot.h"
#include "runner/runner_settings.h"

namespace quill::shell {

// Everything referenced must outlive the bridge.
void add_backend_commands(CommandBridge& bridge, const LocalhostCredentials& credentials, JobSlot& pipeline_state,
                          const RunnerSettings& runner_settings, SharedEventSink events);

}  // namespace quill::shell
