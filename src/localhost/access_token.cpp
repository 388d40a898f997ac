/*
 * Builds tokens one random index at a time and checks given ones, either for shape or for equality
 * with a known token.
 */
#include "localhost/access_token.h"

#include <openssl/crypto.h>

#include "localhost/secure_random.h"

namespace quill::localhost {

Result<std::string> make_access_token() {
    std::string token;
    token.reserve(kAccessTokenLength);
    while (token.size() < kAccessTokenLength) {
        auto index = secure_random_below(static_cast<std::uint32_t>(kAccessTokenAlphabet.size()));
        // A failed draw drops the partial token, so the caller gets a full one or an error.
        if (!index) return fail(index.error());
        token.push_back(kAccessTokenAlphabet[*index]);
    }
    return token;
}

bool is_well_formed_access_token(std::string_view text) {
    if (text.size() != kAccessTokenLength) return false;
    for (char c : text) {
        if (kAccessTokenAlphabet.find(c) == std::string_view::npos) return false;
    }
    return true;
}

bool access_token_matches(std::string_view expected, std::string_view given) {
    // The length is public (always 32); only the content must not leak.
    if (expected.size() != given.size()) return false;
    // CRYPTO_memcmp goes through all the bytes, where an ordinary comparison may stop at the first
    // difference and show by its timing how much of a guess was right.
    return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace quill::localhost
