/*
 * Registers the job and credential commands on the bridge by wrapping the runner's functions and
 * the localhost credentials in handlers. The handlers keep references to the credentials, job slot
 * and runner settings, while the event sink is copied into start_job's handler. start_job first
 * parses its "config" argument, so a malformed request is answered with the parser's error before
 * the job slot is touched. Both job commands answer JSON null on success, as they have no value to
 * return.
 */
#include "shell/backend_commands.h"

#include "request/job_request.h"
#include "runner/job_runner.h"

namespace quill::shell {

void add_backend_commands(CommandBridge& bridge, const LocalhostCredentials& credentials, JobSlot& pipeline_state,
                          const RunnerSettings& runner_settings, SharedEventSink events) {
    bridge.add("start_job", RunsOn::task_thread,
               [&pipeline_state, &runner_settings, events](const nlohmann::json& args) -> CommandResult {
                   if (!args.contains("config")) return fail("missing argument config");
                   auto config = parse_job_request(args["config"]);
                   if (!config) return fail(config.error());
                   if (auto status = start_job(*config, events, pipeline_state, runner_settings); !status) {
                       return fail(status.error());
                   }
                   return nlohmann::json(nullptr);
               });
    bridge.add("stop_job", RunsOn::task_thread, [&pipeline_state](const nlohmann::json&) -> CommandResult {
        if (auto status = stop_job(pipeline_state); !status) return fail(status.error());
        return nlohmann::json(nullptr);
    });
    bridge.add("get_port", RunsOn::main_thread,
               [&credentials](const nlohmann::json&) -> CommandResult { return nlohmann::json(credentials.port); });
    bridge.add("get_access_token", RunsOn::main_thread,
               [&credentials](const nlohmann::json&) -> CommandResult { return nlohmann::json(credentials.token); });
}

}  // namespace quill::shell
