// Verifying minisign signatures with libsodium's Ed25519: the classic form (the
// signature covers the file) and the prehashed form (it covers the file's
// BLAKE2b-512 digest), each with the trusted comment's global signature.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace quill::shell {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// Reads a public key from the key file's text ("untrusted comment: ...\n<base64>")
// or from its second line alone.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Reads the key from the base64 of the whole key file (the updater's setting).
Result<MinisignPublicKey> parse_minisign_public_key_setting(std::string_view base64_of_key_file);

// Ok when `signature_file` (the text of a .minisig file) is a valid signature of
// `message` by `key`, trusted comment included. The Error says what failed.
Status verify_minisign(std::string_view message, std::string_view signature_file, const MinisignPublicKey& key);

// Decodes standard base64 (padding required, surrounding blanks ignored).
Result<std::string> decode_base64(std::string_view text);

}  // namespace quill::shell
