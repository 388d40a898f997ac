// The error record and result type shared by every library.
//
// Failures cross module boundaries as values: every fallible operation returns
// `Result<T>` (tl::expected<T, Error>). An Error's text form is its message
// alone; `kind` tells callers what went wrong without reading the text, and
// `os_error` keeps the system's error number when the failure came from one.
#pragma once

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace quill {

enum class ErrorKind {
    other,              // nothing more specific applies
    not_found,          // a missing file, folder, process or job
    permission_denied,  // the system refused access
    already_exists,     // the name is taken
    address_in_use,     // a port or socket address another socket holds
    invalid_argument,   // input that does not meet its contract
    corruption,         // data that does not read as what it claims to be
    io,                 // a read, write or other system call that failed
    closed,             // the other end of a queue, channel or pipe is gone
    missing_value,      // a value that should have been there was not
};

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::other;
    int os_error = 0;  // errno when the system reported the failure, else 0

    explicit Error(std::string msg, ErrorKind error_kind = ErrorKind::other, int errno_value = 0)
        : message(std::move(msg)), kind(error_kind), os_error(errno_value) {}

    // The operating system's text for `errno_value` ("No such file or
    // directory"), with the kind that number stands for.
    static Error from_errno(int errno_value);
    // The same after `context`: "cannot open x: No such file or directory".
    static Error from_errno(int errno_value, const std::string& context);
    // Sending into a queue or channel whose receiver is gone.
    static Error closed_channel();
    // A value the caller needed (an engine, a file name) was absent.
    static Error missing_value();
};

// What an errno value stands for (ENOENT: not_found, EADDRINUSE: address_in_use, ...).
ErrorKind kind_of_errno(int errno_value);

template <typename T>
using Result = tl::expected<T, Error>;

using Status = Result<void>;

inline tl::unexpected<Error> fail(Error error) { return tl::unexpected<Error>(std::move(error)); }
inline tl::unexpected<Error> fail(std::string message) { return tl::unexpected<Error>(Error(std::move(message))); }

}  // namespace quill
