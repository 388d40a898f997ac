// The vision library's error record and result type.
//
// Failures cross module boundaries as values: every fallible operation returns
// `Result<T>` (tl::expected<T, Error>). An Error's text form is its message alone;
// `source` keeps the underlying cause (errno, HTTP status, ...) for diagnostics.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace quill {

struct Error {
    std::string message;
    std::optional<std::string> source;

    explicit Error(std::string msg, std::optional<std::string> src = std::nullopt)
        : message(std::move(msg)), source(std::move(src)) {}

    // The operating system's text for `errno_value` ("No such file or directory").
    static Error from_errno(int errno_value);
    // Sending into a queue or channel whose receiver is gone.
    static Error closed_channel();
    // A required value was missing.
    static Error none();
    // A lock whose holder failed while holding it.
    static Error poisoned_lock();
};

template <typename T>
using Result = tl::expected<T, Error>;

using Status = Result<void>;

inline tl::unexpected<Error> fail(Error error) { return tl::unexpected<Error>(std::move(error)); }
inline tl::unexpected<Error> fail(std::string message) { return tl::unexpected<Error>(Error(std::move(message))); }

}  // namespace quill
