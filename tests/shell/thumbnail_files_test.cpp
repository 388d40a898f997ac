// The thumbnail addresses the page may use: plain JPEG names in the cache's
// thumbnails folder, nothing that could reach another file.
#include <gtest/gtest.h>

#include "shell/thumbnail_files.h"

namespace quill::shell {
namespace {

// Feeds request paths to thumbnail_file and compares the mapped cache path, or its refusal,
// without creating a file, so each result has to come from the path text alone.
TEST(ThumbnailFile, MapsOnlyPlainJpegNamesIntoTheThumbnailsFolder) {
    const std::filesystem::path cache = "/home/u/.cache";
    EXPECT_EQ(thumbnail_file("/thumbnails/3f9a0c_b-1.jpg", cache),
              std::filesystem::path("/home/u/.cache/Quilldrake/thumbnails/3f9a0c_b-1.jpg"));
    // 128 characters before ".jpg" is the longest name accepted; the 129-character one below is
    // refused, which pins the limit from both sides.
    EXPECT_TRUE(thumbnail_file("/thumbnails/" + std::string(128, 'a') + ".jpg", cache));

    // Covers climbing out by plain and percent-encoded dots, subfolders, an empty name, a wrong or
    // differently cased extension, extra dots, and prefixes that are not exactly "/thumbnails/".
    const char* refused[] = {
        "/thumbnails/../store.json",
        "/thumbnails/..%2f..%2fstore.jpg",
        "/thumbnails/a/../../b.jpg",
        "/thumbnails/sub/a.jpg",
        "/thumbnails/.jpg",
        "/thumbnails/a.jpg.png",
        "/thumbnails/a.JPG",
        "/thumbnails/a.b.jpg",
        "/thumbnails/a b.jpg",
        "/thumbnails/a\\b.jpg",
        "/thumbnails/",
        "/thumbnails",
        "/other/a.jpg",
        "thumbnails/a.jpg",
        "//thumbnails/a.jpg",
    };
    for (const char* path : refused) EXPECT_FALSE(thumbnail_file(path, cache)) << path;
    EXPECT_FALSE(thumbnail_file("/thumbnails/" + std::string(129, 'a') + ".jpg", cache));
    EXPECT_FALSE(thumbnail_file(std::string("/thumbnails/a\0b.jpg", 18), cache));
}

}  // namespace
}  // namespace quill::shell
