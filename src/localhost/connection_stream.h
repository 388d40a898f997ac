// One client connection as httplib reads and writes it: the bytes the gate
// already read come first, then the socket, each read and write bounded by its
// timeout.
//
// Owned by the worker thread that serves the connection; not thread-safe.
#pragma once

#include <chrono>
#include <string>

#include <httplib.h>

#include "common/platform/fd.h"

namespace quill::localhost {

class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(Fd connection, std::string received, std::chrono::microseconds read_timeout,
                     std::chrono::microseconds write_timeout);
    ~ConnectionStream() override;

    // True when a read would return data at once (already received bytes, or
    // bytes waiting on the socket).
    bool has_input_now() const;
    // Waits up to `timeout` for input; true when some has arrived.
    bool wait_for_input(std::chrono::milliseconds timeout) const;

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return connection_.get(); }

private:
    Fd connection_;
    // Bytes received and not yet read: first those of the gate, later each socket
    // read's (httplib reads a request's lines a byte at a time).
    std::string received_;
    std::size_t consumed_ = 0;
    const std::chrono::microseconds read_timeout_;
    const std::chrono::microseconds write_timeout_;
};

}  // namespace quill::localhost
