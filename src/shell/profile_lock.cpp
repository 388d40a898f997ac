/*
 * Takes an exclusive flock on a file and makes private copies of a store. The lock lives as long
 * as the returned object's descriptor, so the caller must keep that object for the whole run.
 */
#include "shell/profile_lock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace quill::shell {

Result<ProfileLock> ProfileLock::acquire(const std::filesystem::path& file) {
    std::error_code made;
    std::filesystem::create_directories(file.parent_path(), made);
    ProfileLock lock;
    // Close-on-exec keeps a started program from inheriting the descriptor and holding the lock
    // after this process ends.
    lock.fd_ = Fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.fd_) return fail(Error::from_errno(errno, "cannot open " + file.string()));
    while (::flock(lock.fd_.get(), LOCK_EX | LOCK_NB) != 0) {
        // A signal can interrupt the call without settling who holds the lock.
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return fail(Error::from_errno(errno, "cannot lock " + file.string()));
        lock.in_use_ = true;
        break;
    }
    return lock;
}

Result<std::filesystem::path> private_store_copy(const std::filesystem::path& store) {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "quilldrake-profile-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return fail(Error::from_errno(errno, "cannot make a temporary folder"));
    const std::filesystem::path copy = std::filesystem::path(pattern) / store.filename();
    // Without a store the returned path names a file that does not exist yet.
    if (std::filesystem::is_regular_file(store, error)) {
        std::filesystem::copy_file(store, copy, error);
        if (error) return fail("cannot copy " + store.string() + ": " + error.message());
    }
    return copy;
}

}  // namespace quill::shell
