// The media server's per-run access token: 32 characters from A-Z, a-z, 0-9.
//
// The token is a secret: callers never log it, print it or write it to disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.h"

namespace quill::localhost {

inline constexpr std::size_t kAccessTokenLength = 32;
inline constexpr std::string_view kAccessTokenAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// A new token, each character drawn independently and uniformly from the alphabet
// with the system's secure random source. Fails only when that source fails.
Result<std::string> make_access_token();

// True when `text` has the token's length and alphabet.
bool is_well_formed_access_token(std::string_view text);

// Equality that takes the same time wherever the first difference is.
bool access_token_matches(std::string_view expected, std::string_view given);

}  // namespace quill::localhost
