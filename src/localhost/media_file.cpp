/*
 * Opens a path without judging what it names; size() later checks for a regular file on the open
 * descriptor, so a renamed path cannot change the answer. Reads pass their own offset and leave
 * the descriptor's file position alone.
 */
#include "localhost/media_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quill::localhost {

std::optional<MediaFile> MediaFile::open(const std::string& path) {
    // c_str() would end at an embedded NUL and open a shorter path than the one given.
    if (path.empty() || std::memchr(path.data(), '\0', path.size()) != nullptr) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    return MediaFile(Fd(fd));
}

Result<std::uint64_t> MediaFile::size() const {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) return fail(Error::from_errno(errno));
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    return static_cast<std::uint64_t>(info.st_size);
}

Result<std::size_t> MediaFile::read_into(std::uint64_t offset, std::span<char> into) const {
    std::size_t filled = 0;
    while (filled < into.size()) {
        const ssize_t got =
            ::pread(fd_.get(), into.data() + filled, into.size() - filled, static_cast<off_t>(offset + filled));
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(Error::from_errno(errno));
        }
        // A short pread is not yet the end, so the loop goes on until 0.
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

}  // namespace quill::localhost
