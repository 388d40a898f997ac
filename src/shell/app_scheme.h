// The interface's assets, embedded in the executable as a GResource, served
// under quilldrake://app/ with the content-security policy on every response.
#pragma once

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace quill::shell {

// Registers the scheme on `context` (main thread, before any page loads),
// secure and CORS-enabled so the page's modules and workers load as from an
// https origin.
void register_app_scheme(WebKitWebContext* context, std::string content_security_policy);

// Where the embedded files live in the resource bundle.
inline constexpr const char* kUiResourceRoot = "/app/quilldrake/ui";

}  // namespace quill::shell
