// Clip thumbnails the page shows from the per-user cache: the page has them
// made (by the bundled ffmpeg) into <cache>/Quilldrake/thumbnails/ and shows
// them as quilldrake://app/thumbnails/<name>.jpg. Only plain names of JPEG
// files in that one folder are ever served, so no address can reach another
// file.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quill::shell {

// Where the page's address path (e.g. "/thumbnails/3f9a.jpg") points, or
// nothing when it is not a thumbnail address: the name must be 1 to 128
// letters, digits, "-" or "_" followed by ".jpg" (no separators, no dots,
// no escapes).
std::optional<std::filesystem::path> thumbnail_file(std::string_view request_path,
                                                    const std::filesystem::path& cache_dir);

// The address prefix of the thumbnails.
inline constexpr std::string_view kThumbnailPrefix = "/thumbnails/";

}  // namespace quill::shell
