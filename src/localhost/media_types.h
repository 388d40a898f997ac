// kMediaTypes: the video file extensions the media server serves, with their
// content types. Extensions are compared exactly (case-sensitive, no dot).
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace quill::localhost {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kMediaTypes{{
    {"flv", "video/x-flv"},
    {"mp4", "video/mp4"},
    {"m3u8", "application/x-mpegURL"},
    {"ts", "video/MP2T"},
    {"3gp", "video/3gpp"},
    {"mov", "video/quicktime"},
    {"avi", "video/x-msvideo"},
    {"wmv", "video/x-ms-wmv"},
    {"mkv", "video/x-matroska"},
    {"webm", "video/webm"},
}};

// The content type for `extension`, when it is one of kMediaTypes.
constexpr std::optional<std::string_view> media_type_for(std::string_view extension) {
    for (const auto& [ext, type] : kMediaTypes) {
        if (ext == extension) return type;
    }
    return std::nullopt;
}

}  // namespace quill::localhost
