// The content-security policy the interface's page is served with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/shell_settings.h"

namespace quill::shell {

// The policy header value: video from anywhere the media server or a file may
// be; images only from the application, blob:, data: and the media server at
// `media_port` on the loopback names (any loopback port while it is not given);
// scripts only from the application itself (and the telemetry script hosts when
// configured), never text evaluated as code (WebAssembly may compile);
// connections only to itself, data: and the configured telemetry and OCR-data
// hosts.
std::string content_security_policy(const ShellSettings& settings,
                                    std::optional<std::uint16_t> media_port = std::nullopt);

}  // namespace quill::shell
