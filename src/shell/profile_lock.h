// One application per profile: the first instance holds an advisory lock on a
// file in the profile's folder for as long as it runs (the kernel releases it
// when the process ends, however it ends). A second instance learns that the
// profile is in use and must not write the profile's store beside the first.
//
// Threading: main thread, at start-up.
#pragma once

#include <filesystem>

#include "common/error.h"
#include "common/platform/fd.h"

namespace quill::shell {

class ProfileLock {
public:
    // Takes the lock on `file` (made when missing). `in_use` is true when another
    // process holds it; an Error when the file cannot be opened at all.
    static Result<ProfileLock> acquire(const std::filesystem::path& file);

    bool in_use() const { return in_use_; }

private:
    Fd fd_;
    bool in_use_ = false;
};

// A private copy of `store` in a new temporary folder, for a run that must not
// write the shared one; the copy's path. A missing store gives an empty folder.
Result<std::filesystem::path> private_store_copy(const std::filesystem::path& store);

}  // namespace quill::shell
