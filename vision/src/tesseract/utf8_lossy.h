// UTF-8 decoding that never fails: each maximal invalid subsequence becomes one
// U+FFFD replacement character, valid sequences are kept byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace quill {

std::string utf8_lossy(std::string_view bytes);

}  // namespace quill
