// A fresh directory under the system's temporary folder, removed with its contents
// when the object goes away.
#pragma once

#include <filesystem>
#include <string>

namespace quill::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The folder holding the built executables, ffmpeg and data/tessdata.
std::filesystem::path bin_dir();
// The project's source tree.
std::filesystem::path source_dir();
// ../shared/testdata when present; empty otherwise (tests then skip).
std::filesystem::path shared_testdata();

}  // namespace quill::test
