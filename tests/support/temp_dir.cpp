/*
 * Creates and removes scratch directories, and finds the folders the tests need from environment
 * variables, with paths fixed at build time as the fallback.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>

namespace quill::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quill-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable buffer, and pattern then holds
    // the real name.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

// The build tells where things are; the environment may override it.
static std::filesystem::path configured(const char* variable, const char* built_in) {
    // A variable that is set but empty still counts and gives an empty path.
    const char* value = std::getenv(variable);
    return value ? value : built_in;
}

std::filesystem::path bin_dir() { return configured("QUILL_BIN_DIR", QUILL_BIN_DIR); }

std::filesystem::path source_dir() { return configured("QUILL_SOURCE_DIR", QUILL_SOURCE_DIR); }

std::filesystem::path shared_testdata() {
    auto dir = configured("QUILL_SHARED_TESTDATA", QUILL_SHARED_TESTDATA);
    if (!std::filesystem::is_directory(dir)) return {};
    return std::filesystem::canonical(dir);
}

}  // namespace quill::test
