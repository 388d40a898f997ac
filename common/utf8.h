// UTF-8 checks shared by everything that reads outside text (ffmpeg's log, OCR
// output, request paths). Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quill {

// Decoding that never fails: each maximal invalid subsequence becomes one U+FFFD
// replacement character, valid sequences are kept byte for byte.
std::string utf8_lossy(std::string_view bytes);

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or code points
// past U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace quill
