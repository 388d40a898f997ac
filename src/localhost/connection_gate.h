// The media server's gate: every new connection waits here, without a worker,
// until its request head has arrived. A head whose target carries the access
// token goes on to a worker with the bytes read so far; any other request is
// answered here with serve_media's refusal (405, 400 or 403, and its log line)
// and closed. A head that has not ended within kHeadTimeLimit is answered 408,
// one longer than kMaxRequestHead 431, a malformed request line 400, and each
// connection closed. So a client without the token never holds a worker,
// however slowly it writes, and each connection's head time is bounded.
//
// Threading: one thread, "localhost_gate", owned by the gate and joined by stop()
// or the destructor; admit() from any thread; `admitted` is called on the gate's
// thread and must not block.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "common/platform/fd.h"

namespace quill::localhost {

class ConnectionGate {
public:
    static constexpr std::chrono::seconds kHeadTimeLimit{10};
    // Connections waiting at once; a new one beyond this closes the one that has
    // waited longest.
    static constexpr std::size_t kMaxWaiting = 256;

    // A connection whose head carries the token, and the bytes already read from
    // it (the head, and whatever followed it).
    using Admitted = std::function<void(Fd connection, std::string received)>;

    // Starts the thread. An Error when it or its wake-up descriptor cannot be made.
    static Result<std::unique_ptr<ConnectionGate>> start(std::string token, Admitted admitted);

    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;
    ~ConnectionGate();

    // Hands a newly accepted connection to the gate. Never blocks.
    void admit(Fd connection);

    // Closes every waiting connection and joins the thread. Idempotent.
    void stop();

private:
    struct Waiting {
        Fd connection;
        std::string received;
        std::chrono::steady_clock::time_point deadline;
    };

    ConnectionGate(std::string token, Admitted admitted, Fd wake);
    void run();
    // Reads what has arrived on `waiting`; true when it has left the gate.
    bool read_and_decide(Waiting& waiting);
    void refuse(Waiting& waiting, int status, const std::string& log_line, bool plain_text);

    const std::string token_;
    const Admitted admitted_;
    const Fd wake_;  // an eventfd: admit() and stop() wake the thread

    std::mutex mutex_;  // guards the two below
    std::vector<Fd> arrived_;
    bool stopping_ = false;

    std::deque<Waiting> waiting_;  // the gate thread's own, oldest first
    std::thread thread_;
};

}  // namespace quill::localhost
