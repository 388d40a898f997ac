// One video file opened read-only for one request.
//
// The descriptor is closed when the object is destroyed. Opening never blocks
// (a FIFO does not wait for a writer). Not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "error.h"
#include "platform/pipe.h"

namespace quill::localhost {

class MediaFile {
public:
    // Nothing when the path does not open for reading (missing, no permission,
    // an embedded NUL byte, ...).
    static std::optional<MediaFile> open(const std::string& path);

    // The current size; fails for anything but a regular file.
    Result<std::uint64_t> size() const;

    // Up to `count` bytes from `offset`; fewer only when the file ends first.
    // Fails when reading fails or yields nothing.
    Result<std::string> read_at(std::uint64_t offset, std::size_t count) const;

private:
    explicit MediaFile(Fd fd) : fd_(std::move(fd)) {}
    Fd fd_;
};

}  // namespace quill::localhost
