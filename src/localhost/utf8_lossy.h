// Turns arbitrary bytes into valid UTF-8.
//
// Each maximal ill-formed subsequence becomes one U+FFFD (the Unicode
// "substitution of maximal subparts" practice). Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quill::localhost {

std::string utf8_lossy(std::string_view bytes);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace quill::localhost
