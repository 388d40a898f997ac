// The media server: cpp-httplib serving `serve_media` on 0.0.0.0 at one port.
//
// Threading: the server runs on its own thread named "localhost"; requests are
// answered on httplib's worker threads, which share only the read-only token.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"

namespace quill::localhost {

// A running server thread. Destroying it stops the server and joins the thread.
class MediaServerThread {
public:
    virtual ~MediaServerThread() = default;
    // Stops accepting, ends open connections and joins the thread. Idempotent.
    virtual void stop() = 0;
    // True once the server is accepting connections.
    virtual bool is_listening() const = 0;
    // True once the server thread has ended (stopped, or the port could not be bound).
    virtual bool has_ended() const = 0;
};

// Starts the server thread, which logs "[localhost] Starting server on port N",
// binds 0.0.0.0:port and serves until stopped. Fails only when the thread cannot
// be created; a port that cannot be bound ends the thread with a line on
// standard error.
Result<std::unique_ptr<MediaServerThread>> spawn_media_server(std::uint16_t port, std::string token);

// The application's server for the life of the process: returns once the thread
// runs. When the thread cannot be created the process stops with
// "localhost thread".
void start_media_server(std::uint16_t port, std::string token);

}  // namespace quill::localhost
