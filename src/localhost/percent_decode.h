// Percent-decoding of URL parts.
//
// "%XY" with two hex digits becomes the byte 0xXY; a "%" not followed by two hex
// digits stays as it is. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quill::localhost {

// The decoded bytes, read as UTF-8 with ill-formed sequences replaced by U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// Decoding of one application/x-www-form-urlencoded name or value: "+" is a space.
std::string form_decode_lossy(std::string_view text);

// The value of the first `name` parameter of a query ("a=1&b=2"), names and values
// form-decoded; a parameter without "=" has the empty value.
std::optional<std::string> first_query_value(std::string_view query, std::string_view name);

}  // namespace quill::localhost
