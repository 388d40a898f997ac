// The content-security policy the interface's page is served with.
#pragma once

#include <string>

#include "shell_settings.h"

namespace quill::shell {

// The policy header value: video and images from anywhere the media server or a
// file may be, scripts only from the application itself (and the telemetry
// script hosts when configured), connections only to itself, data: and the
// configured telemetry and OCR-data hosts.
std::string content_security_policy(const ShellSettings& settings);

}  // namespace quill::shell
