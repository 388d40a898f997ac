#include "content_policy.h"

#include "app_identity.h"

namespace quill::shell {

std::string content_security_policy(const ShellSettings& settings) {
    const std::string scheme = std::string(kAppScheme) + ":";
    std::string policy = "default-src blob: data: filesystem: ws: wss: http: https: " + scheme +
                         " 'unsafe-eval' 'unsafe-inline' 'self'";
    policy += "; child-src 'self' blob:";
    policy += "; worker-src 'self' blob: " + std::string(kAppOrigin);
    policy += "; script-src 'self' 'unsafe-eval'";
    for (const auto& host : settings.telemetry_script_hosts) policy += " " + host;
    policy += "; connect-src data: 'self'";
    for (const auto& host : settings.telemetry_ingest_hosts) policy += " " + host + " *." + host;
    if (!settings.ocr_data_mirror.empty()) policy += " " + settings.ocr_data_mirror;
    return policy;
}

}  // namespace quill::shell
