/*
 * Resolves the /proc/self/exe link and returns its parent, so neither the working directory nor
 * argv matters.
 */
#include "common/platform/executable_dir.h"

#include <cerrno>
#include <system_error>

namespace quill {

Result<std::filesystem::path> executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(Error::from_errno(ec.value()));
    return exe.parent_path();
}

}  // namespace quill
