#include "shell/content_policy.h"

#include "shell/app_identity.h"

namespace quill::shell {

std::string content_security_policy(const ShellSettings& settings, std::optional<std::uint16_t> media_port) {
    const std::string scheme = std::string(kAppScheme) + ":";
    std::string policy = "default-src blob: data: filesystem: ws: wss: http: https: " + scheme + " 'unsafe-inline' 'self'";
    policy += "; child-src 'self' blob:";
    policy += "; worker-src 'self' blob: " + std::string(kAppOrigin);
    // WebAssembly for the OCR worker; no eval of text.
    policy += "; script-src 'self' 'wasm-unsafe-eval'";
    for (const auto& host : settings.telemetry_script_hosts) policy += " " + host;
    // Images from the application (thumbnails), the video frames the page draws
    // (blob: and data:) and the media server.
    const std::string port = media_port ? std::to_string(*media_port) : std::string("*");
    policy += "; img-src 'self' " + scheme + " blob: data: http://localhost:" + port + " http://127.0.0.1:" + port;
    policy += "; connect-src data: 'self'";
    for (const auto& host : settings.telemetry_ingest_hosts) policy += " " + host + " *." + host;
    if (!settings.ocr_data_mirror.empty()) policy += " " + settings.ocr_data_mirror;
    return policy;
}

}  // namespace quill::shell
