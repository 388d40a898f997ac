#include "temp_dir.h"

#include <cstdlib>
#include <stdexcept>

namespace quill::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quill-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path bin_dir() {
    const char* dir = std::getenv("QUILL_BIN_DIR");
    if (!dir) throw std::runtime_error("QUILL_BIN_DIR is not set (run the tests through ctest)");
    return dir;
}

std::filesystem::path shared_testdata() {
    const char* dir = std::getenv("QUILL_SHARED_TESTDATA");
    if (!dir || !std::filesystem::is_directory(dir)) return {};
    return dir;
}

}  // namespace quill::test
