/*
 * Replaces a file by writing a temporary one beside it, flushing that to disk and renaming it over
 * the target, and reads whole regular files back. The order of write, flush, close and rename
 * carries the guarantee: a failure before the rename leaves the old target as it was and removes
 * the temporary file. Failures come back as an Error that names the path the caller asked for, not
 * the temporary one.
 */
#include "shell/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "common/platform/fd.h"

namespace quill::shell {

namespace {

Error path_error(const std::string& what, const std::filesystem::path& path, int errno_value) {
    return Error::from_errno(errno_value, what + " " + path.string());
}

// The suffix is added to the full path, so the temporary file shares the target's folder and
// rename stays within one file system. The tag needs 22 bytes: 5 for ".tmp-", 16 hex digits and
// the terminator.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    std::random_device random;
    char tag[24];
    std::snprintf(tag, sizeof(tag), ".tmp-%08x%08x", random(), random());
    auto temporary = target;
    temporary += tag;
    return temporary;
}

// write may take only part of the data: if 4 of 10 bytes are accepted, the view drops those 4 and
// the next round offers the other 6.
Status write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(Error::from_errno(errno));
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& target, std::string_view contents, unsigned mode) {
    const auto temporary = temporary_beside(target);
    // O_EXCL makes the open fail if the temporary name already exists, so another writer's file is
    // never truncated or shared.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return fail(path_error("cannot write", target, errno));
    auto written = write_all(fd, contents);
    int saved = written ? 0 : errno;
    if (written && ::fsync(fd) != 0) {
        saved = errno;
        written = fail(Error::from_errno(saved));
    }
    // The descriptor is closed whatever happened before, but a close error is recorded only when
    // nothing failed earlier, so the first cause is the one reported.
    if (::close(fd) != 0 && written) {
        saved = errno;
        written = fail(Error::from_errno(saved));
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return fail(Error("cannot write " + target.string() + ": " + written.error().message, written.error().kind,
                          written.error().os_error));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        saved = errno;
        ::unlink(temporary.c_str());
        return fail(path_error("cannot replace", target, saved));
    }
    // The rename itself reaches the disk with the folder's entry.
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // Best effort: the target has already been replaced here, so failing to open or flush the
    // folder does not turn the result into an error.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file) return fail(path_error("cannot read", path, errno));
    struct ::stat info{};
    if (::fstat(file.get(), &info) != 0) return fail(path_error("cannot read", path, errno));
    if (!S_ISREG(info.st_mode)) {
        return fail(Error("cannot read " + path.string() + ": " +
                          (S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file")));
    }
    std::string contents;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(path_error("cannot read", path, errno));
        }
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    return contents;
}

}  // namespace quill::shell
