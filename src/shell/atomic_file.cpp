#include "atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>

namespace quill::shell {

namespace {

Error path_error(const std::string& what, const std::filesystem::path& path, int errno_value) {
    return Error(what + " " + path.string() + ": " + Error::from_errno(errno_value).message);
}

std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    std::random_device random;
    char tag[24];
    std::snprintf(tag, sizeof(tag), ".tmp-%08x%08x", random(), random());
    auto temporary = target;
    temporary += tag;
    return temporary;
}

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
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return fail(path_error("cannot write", target, errno));
    auto written = write_all(fd, contents);
    int saved = written ? 0 : errno;
    if (written && ::fsync(fd) != 0) {
        saved = errno;
        written = fail(Error::from_errno(saved));
    }
    if (::close(fd) != 0 && written) {
        saved = errno;
        written = fail(Error::from_errno(saved));
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return fail(Error("cannot write " + target.string() + ": " + written.error().message));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        saved = errno;
        ::unlink(temporary.c_str());
        return fail(path_error("cannot replace", target, saved));
    }
    // The rename itself reaches the disk with the folder's entry.
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail(path_error("cannot read", path, errno));
    std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return fail(path_error("cannot read", path, errno));
    return contents;
}

}  // namespace quill::shell
