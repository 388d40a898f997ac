// One video file opened read-only for one request.
//
// The descriptor is closed when the object is destroyed. Opening never blocks
// (a FIFO does not wait for a writer). Not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/error.h"
#include "common/platform/fd.h"

namespace quill::localhost {

class MediaFile {
public:
    // Nothing when the path does not open for reading (missing, no permission,
    // an embedded NUL byte, ...).
    static std::optional<MediaFile> open(const std::string& path);

    // The current size; fails for anything but a regular file.
    Result<std::uint64_t> size() const;

    // Fills `into` from `offset`; the count is smaller only when the file ends
    // first (0 at or past its end). Fails when reading fails.
    Result<std::size_t> read_into(std::uint64_t offset, std::span<char> into) const;

private:
    explicit MediaFile(Fd fd) : fd_(std::move(fd)) {}
    Fd fd_;
};

}  // namespace quill::localhost
