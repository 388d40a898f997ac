/*
 * Answers page requests for the application's own scheme from two sources: the resources built
 * into the executable and the clip thumbnails in the cache folder. register_app_scheme hands
 * WebKit one SchemeState, which serve gets back as its data pointer on each request. serve checks
 * the address, then chooses the thumbnail or the resource branch. Both branches end in
 * finish_with_stream on success and finish_with_error otherwise, and each error exit returns at
 * once, so a request is finished only once.
 */
#include "shell/app_scheme.h"

#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/app_identity.h"
#include "shell/thumbnail_files.h"
#include "shell/user_folders.h"

namespace quill::shell {

namespace {

struct SchemeState {
    std::string policy;
};

// Bare MIME types: WebKit takes a scheme response's content type as the MIME type
// itself, and a parameter (";charset=utf-8") makes strict checks refuse a
// stylesheet. Text assets are UTF-8, which is what the page assumes.
const char* content_type_of(std::string_view path) {
    // Matched against the end of the path, case included: "/app.js.map" ends in ".map" and gives
    // application/json, while "/LOGO.PNG" matches nothing and falls through to
    // application/octet-stream.
    static const std::pair<std::string_view, const char*> kTypes[] = {
        {".html", "text/html"}, {".js", "text/javascript"}, {".mjs", "text/javascript"}, {".css", "text/css"},
        {".json", "application/json"}, {".map", "application/json"}, {".svg", "image/svg+xml"},
        {".png", "image/png"}, {".ico", "image/x-icon"}, {".wasm", "application/wasm"},
        {".woff2", "font/woff2"}, {".woff", "font/woff"}, {".ttf", "font/ttf"}, {".txt", "text/plain"},
    };
    for (const auto& [extension, type] : kTypes) {
        // The size test has to come first: for a path shorter than the extension the unsigned
        // subtraction would wrap round and substr would throw std::out_of_range.
        if (path.size() >= extension.size() && path.substr(path.size() - extension.size()) == extension) return type;
    }
    return "application/octet-stream";
}

// WebKit takes its own copy of the error, so the one built here is freed on return. The page sees
// a failed load, not a response with a 404 status.
void finish_with_error(WebKitURISchemeRequest* request, const std::string& text) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
}

// The response holds its own reference to the stream, so callers keep ownership of theirs and may
// release it as soon as this returns. `size` is the length announced for the body and must match
// what the stream delivers.
void finish_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, const char* type,
                        const SchemeState& state, const char* cache_control) {
    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, type);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The header list replaces the response's headers, content type included.
    soup_message_headers_append(headers, "Content-Type", type);
    soup_message_headers_append(headers, "Content-Security-Policy", state.policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", cache_control);
    // Ownership of the headers passes to the response here, which is why they are not released in
    // this function.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
}

// A clip thumbnail from the cache folder, read-only; nothing else on disk is
// reachable through the scheme.
void serve_thumbnail(WebKitURISchemeRequest* request, const std::string& path, const SchemeState& state) {
    const auto file = thumbnail_file(path, user_cache_dir());
    if (!file) {
        finish_with_error(request, "not found: " + path);
        return;
    }
    g_autoptr(GFile) gfile = g_file_new_for_path(file->c_str());
    // With NOFOLLOW_SYMLINKS a symbolic link is described as a link and not as its target, so the
    // check for a regular file below turns it down. The same query supplies the size sent with the
    // response.
    g_autoptr(GFileInfo) info = g_file_query_info(gfile, G_FILE_ATTRIBUTE_STANDARD_SIZE "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                                  G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
    g_autoptr(GFileInputStream) stream = nullptr;
    if (info && g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR) stream = g_file_read(gfile, nullptr, nullptr);
    if (stream) {
        // The name stands for the video, its size and time stamp and the frame time, so it never changes content.
        finish_with_stream(request, G_INPUT_STREAM(stream), g_file_info_get_size(info), "image/jpeg", state,
                           "max-age=86400");
    } else {
        finish_with_error(request, "not found: " + path);
    }
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto* state = static_cast<const SchemeState*>(data);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const std::string origin_prefix = std::string(kAppOrigin) + "/";
    if (uri.rfind(origin_prefix, 0) != 0) {
        finish_with_error(request, "unknown address " + uri);
        return;
    }
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    if (path.find("/../") != std::string::npos) {
        finish_with_error(request, "unknown address " + uri);
        return;
    }
    // Tested before the resource lookup, so an embedded file whose path began with this prefix
    // would not be reached.
    if (path.rfind(kThumbnailPrefix, 0) == 0) {
        serve_thumbnail(request, path, *state);
        return;
    }
    // The root has no trailing slash and the path brings its own: "/index.html" becomes
    // "/app/quilldrake/ui/index.html".
    const std::string resource = std::string(kUiResourceRoot) + path;
    gsize size = 0;
    if (!g_resources_get_info(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &size, nullptr, nullptr)) {
        finish_with_error(request, "not found: " + path);
        return;
    }
    g_autoptr(GInputStream) stream = g_resources_open_stream(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!stream) {
        finish_with_error(request, "not found: " + path);
        return;
    }
    finish_with_stream(request, stream, static_cast<gint64>(size), content_type_of(path), *state, "no-cache");
}

}  // namespace

// The policy is fixed by this call: the string is moved into the state that serve reads, so a
// later change of settings does not reach responses from this context.
void register_app_scheme(WebKitWebContext* context, std::string content_security_policy) {
    auto* state = new SchemeState{std::move(content_security_policy)};  // lives as long as the context
    webkit_web_context_register_uri_scheme(context, kAppScheme, serve, state, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace quill::shell
