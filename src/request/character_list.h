// The character list of an OCR trigger's hints, as the engine can take it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.h"

namespace quill::request {

// The most different characters a list may hold. The engine encodes the list one
// character per level of recursion, so a list of tens of thousands overflows its
// stack; no script the engine reads needs more than this.
inline constexpr std::size_t kMaxListedCharacters = 1024;

// `text` (UTF-8) with each character (code point) kept once, at its first place.
// Refuses text that is not UTF-8 and lists of more than kMaxListedCharacters
// different characters. Pure; thread-safe.
Result<std::string> distinct_characters(std::string_view text);

}  // namespace quill::request
