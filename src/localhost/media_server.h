// The media server: cpp-httplib serving `serve_media` on the loopback addresses
// 127.0.0.1 and ::1 (the player may resolve "localhost" to either) at one port.
//
// Threading: each address is served by its own thread, "localhost" and
// "localhost6", owned by the MediaServerThread and joined by stop(). A new
// connection waits for its request at that address's gate thread
// ("localhost_gate", see connection_gate.h), which answers requests without the
// token itself; requests with it are answered on worker threads, which share
// only the read-only token.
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
    // True once a server thread has ended (stopped, or failed while serving).
    virtual bool has_ended() const = 0;
};

// Logs "[localhost] Starting server on port N", binds 127.0.0.1:port and ::1:port
// (::1 only where the host has it) and starts serving until stopped. An Error
// naming the address and the reason when a port is in use or cannot be bound
// (a port another server holds is never shared), or a thread cannot be created.
Result<std::unique_ptr<MediaServerThread>> spawn_media_server(std::uint16_t port, std::string token);

// The application's server for the life of the process: returns once the thread
// runs. When the thread cannot be created the process stops with
// "localhost thread".
void start_media_server(std::uint16_t port, std::string token);

}  // namespace quill::localhost
