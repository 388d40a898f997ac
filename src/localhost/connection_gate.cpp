// Runs and joins the "localhost_gate" thread (see connection_gate.h).
#include "localhost/connection_gate.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "common/log.h"
#include "common/platform/thread_name.h"
#include "localhost/access_token.h"
#include "localhost/percent_decode.h"
#include "localhost/request_head.h"
#include "localhost/serve_media.h"

namespace quill::localhost {

namespace {

// Covers the gate's own 400, 408 and 431, and the 400, 403 and 405 that come from serve_media.
const char* reason_phrase(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 431: return "Request Header Fields Too Large";
        default: return "Error";
    }
}

// The numeric address of the connection's peer; empty when it cannot be told.
std::string peer_address_of(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    }
    // For any other address family `text` is still all zeros, so the result is empty.
    return text;
}

// Searches only what follows the first '?' of the target, so a target without a query never
// carries the token.
bool carries_token(const RequestLine& line, std::string_view token) {
    const std::size_t mark = line.target.find('?');
    if (mark == std::string::npos) return false;
    const auto given = first_query_value(std::string_view(line.target).substr(mark + 1), "access_token");
    return given && access_token_matches(token, *given);
}

// Adds 1 to the eventfd's counter, which makes the gate's poll return. Several wakes may merge
// into one; that loses nothing, because the thread takes over all of `arrived_` each round.
void wake(int fd) {
    const std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

}  // namespace

Result<std::unique_ptr<ConnectionGate>> ConnectionGate::start(std::string token, Admitted admitted) {
    // Non-blocking, so neither the write in wake() nor the gate thread's draining read can hang.
    Fd wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_fd) return fail(Error::from_errno(errno));
    std::unique_ptr<ConnectionGate> gate(new ConnectionGate(std::move(token), std::move(admitted), std::move(wake_fd)));
    try {
        // The thread holds a plain pointer to the gate, which stays valid because the destructor
        // joins the thread before any member is destroyed.
        gate->thread_ = std::thread([raw = gate.get()] {
            set_current_thread_name("localhost_gate");
            raw->run();
        });
    } catch (const std::system_error& error) {
        return fail(Error::from_errno(error.code().value()));
    }
    return gate;
}

ConnectionGate::ConnectionGate(std::string token, Admitted admitted, Fd wake)
    : token_(std::move(token)), admitted_(std::move(admitted)), wake_(std::move(wake)) {}

ConnectionGate::~ConnectionGate() { stop(); }

void ConnectionGate::admit(Fd connection) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;  // closed here
        arrived_.push_back(std::move(connection));
    }
    // Comes after the push: a wake sent first could be drained before the connection is queued,
    // which would then sit unseen until the next poll timeout.
    wake(wake_.get());
}

void ConnectionGate::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake(wake_.get());
    // Not joinable when the thread never started or an earlier stop() has joined it.
    if (thread_.joinable()) thread_.join();
}

// Each round takes over new arrivals, drops the oldest beyond kMaxWaiting, answers those past
// their deadline, polls the rest until the next deadline and reads the ready ones. `waiting_` is
// touched by this thread alone and needs no lock; the mutex is never held during socket work, so
// admit() does not wait for it.
void ConnectionGate::run() {
    std::vector<pollfd> polled;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            for (Fd& connection : arrived_) {
                // The deadline is fixed once, at pickup. Later bytes do not extend it, so a client
                // that sends one byte at a time still runs out after 10 s.
                waiting_.push_back({std::move(connection), {}, std::chrono::steady_clock::now() + kHeadTimeLimit});
            }
            arrived_.clear();
        }
        while (waiting_.size() > kMaxWaiting) waiting_.pop_front();

        const auto now = std::chrono::steady_clock::now();
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (it->deadline > now) {
                ++it;
                continue;
            }
            refuse(*it, 408,
                   "[localhost] Closed a connection whose request did not arrive within " +
                       std::to_string(kHeadTimeLimit.count()) + " s",
                   true);
            it = waiting_.erase(it);
        }

        polled.assign(1, pollfd{wake_.get(), POLLIN, 0});
        // With nobody waiting, this stays the timeout and the thread simply goes round again.
        auto next_deadline = now + kHeadTimeLimit;
        for (const auto& waiting : waiting_) {
            polled.push_back(pollfd{waiting.connection.get(), POLLIN, 0});
            next_deadline = std::min(next_deadline, waiting.deadline);
        }
        // The cast drops fractions of a millisecond, so one is added: with 0.4 ms left the timeout
        // would be 0 and the loop would spin until the deadline, while 1 ms carries it past.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_deadline - now).count() + 1;
        const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(wait));
        if (ready < 0) {
            if (errno == EINTR) continue;
            log_err("[localhost] gate: " + Error::from_errno(errno).message + "\n");
            break;
        }
        if (polled[0].revents != 0) {
            std::uint64_t count = 0;
            // Resets the counter to zero; left readable, it would make each later poll return at
            // once.
            while (::read(wake_.get(), &count, sizeof count) < 0 && errno == EINTR) {
            }
        }
        // `waiting_` has not changed since `polled` was built: entry i + 1 is waiting_[i].
        std::size_t index = 0;
        // `index` advances after an erase too, because `polled` still holds the entry of the
        // removed connection.
        for (auto it = waiting_.begin(); it != waiting_.end(); ++index) {
            // Any event counts, not just POLLIN: after a hang-up or an error it is recv that
            // reports the outcome.
            if (polled[index + 1].revents != 0 && read_and_decide(*it)) {
                it = waiting_.erase(it);
            } else {
                ++it;
            }
        }
    }
    waiting_.clear();
    // A connection admitted after the last pickup is still in `arrived_` and has to be closed as
    // well.
    std::lock_guard lock(mutex_);
    arrived_.clear();
}

bool ConnectionGate::read_and_decide(Waiting& waiting) {
    char buffer[4096];
    // One read of at most 4096 bytes per round, so a fast sender cannot hold up the others; what
    // is left makes the next poll return again.
    const ssize_t n = ::recv(waiting.connection.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    // Nothing to read after all: the connection stays and keeps its deadline.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    if (n <= 0) return true;  // the client went away (or failed): closed with the entry
    waiting.received.append(buffer, static_cast<std::size_t>(n));

    const auto head_length = request_head_length(waiting.received);
    if (!head_length) {
        if (waiting.received.size() < kMaxRequestHead) return false;
        refuse(waiting, 431, "[localhost] Closed a connection whose request head was too long", true);
        return true;
    }
    // The read that completes the head can also carry it past the limit, so a finished head needs
    // its own length check.
    if (*head_length > kMaxRequestHead) {
        refuse(waiting, 431, "[localhost] Closed a connection whose request head was too long", true);
        return true;
    }
    const auto line = parse_request_line(std::string_view(waiting.received).substr(0, *head_length));
    if (!line) {
        refuse(waiting, 400, "[localhost] Closed a connection with a malformed request line", true);
        return true;
    }
    if (carries_token(*line, token_)) {
        // All bytes read go along, not just the head, since they cannot be read from the socket
        // again. The emptied entry is then erased by run().
        admitted_(std::move(waiting.connection), std::move(waiting.received));
        return true;
    }
    // Without the token the request fails one of the handler's first checks, which
    // look at nothing but the request line.
    MediaRequest request;
    request.method = line->method;
    request.target = line->target;
    request.peer_address = peer_address_of(waiting.connection.get());
    const MediaResponse refusal = serve_media(request, token_);
    std::string log_line = refusal.log_line.value_or("[localhost] Blocked request\n");
    // refuse() adds the line break itself.
    if (!log_line.empty() && log_line.back() == '\n') log_line.pop_back();
    bool plain_text = false;
    // Of the refusal's headers only the presence of a Content-Type is kept; refuse() then writes
    // its own text/plain line.
    for (const auto& [name, value] : refusal.headers) plain_text = plain_text || name == "Content-Type";
    refuse(waiting, refusal.status, log_line, plain_text);
    return true;
}

// Logs, answers with an empty body and closes the connection. The entry itself stays in
// `waiting_`, so each caller must see that it is erased: run() does so directly for a timeout,
// read_and_decide by returning true.
void ConnectionGate::refuse(Waiting& waiting, int status, const std::string& log_line, bool plain_text) {
    log_out(log_line + "\n");
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
    if (plain_text) answer += "Content-Type: text/plain; charset=utf-8\r\n";
    answer += "Content-Length: 0\r\nConnection: close\r\n\r\n";
    // A few bytes into an empty send buffer: one non-blocking send; a client that
    // does not read loses the answer, not the gate's time.
    (void)::send(waiting.connection.get(), answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(waiting.connection.get(), SHUT_WR);
    waiting.connection.reset();
}

}  // namespace quill::localhost
