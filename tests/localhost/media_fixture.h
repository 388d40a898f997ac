// Files for media server tests, in a fresh folder: small patterned videos, a
// 100 MiB sparse one, and things that are not readable videos.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace quill::localhost::test {

class MediaFixture {
public:
    MediaFixture();

    const std::filesystem::path& dir() const { return temp_.path(); }
    std::filesystem::path path(const std::string& name) const { return temp_ / name; }

    // "/" + the path, with "%" and " " percent-encoded: what the player sends.
    std::string url_path(const std::string& name) const;

    // The bytes [start, start + length) of a fixture file.
    std::string bytes_of(const std::string& name, std::uint64_t start, std::uint64_t length) const;

    static constexpr std::uint64_t kSmallSize = 1000;
    static constexpr std::uint64_t kBigSize = 104857600;

private:
    quill::test::TempDir temp_;
};

// `name` percent-encoded as the player would ("%" and " ").
std::string encode_for_url(const std::string& text);

}  // namespace quill::localhost::test
