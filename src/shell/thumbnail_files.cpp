/*
 * Maps a request path to a file in the thumbnail cache, or to nothing when the name breaks the
 * rules. It does not look at the disk, so the file may be missing.
 */
#include "shell/thumbnail_files.h"

namespace quill::shell {

namespace {

constexpr std::string_view kExtension = ".jpg";
constexpr std::size_t kLongestStem = 128;

bool plain_stem(std::string_view stem) {
    if (stem.empty() || stem.size() > kLongestStem) return false;
    for (char c : stem) {
        // Dots and slashes are excluded, so a name cannot climb out of the folder.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::optional<std::filesystem::path> thumbnail_file(std::string_view request_path,
                                                    const std::filesystem::path& cache_dir) {
    if (request_path.substr(0, kThumbnailPrefix.size()) != kThumbnailPrefix) return std::nullopt;
    const std::string_view name = request_path.substr(kThumbnailPrefix.size());
    // The size test also refuses a bare ".jpg" and keeps the subtraction from wrapping around.
    if (name.size() <= kExtension.size() || name.substr(name.size() - kExtension.size()) != kExtension) return std::nullopt;
    if (!plain_stem(name.substr(0, name.size() - kExtension.size()))) return std::nullopt;
    return cache_dir / "Quilldrake" / "thumbnails" / std::filesystem::path(std::string(name));
}

}  // namespace quill::shell
