/*
 * Turns the text of minisign keys and signature files into fixed-size binary fields and checks
 * them with libsodium. Both key parsers end in the same layout: the setting form removes one more
 * base64 layer and passes the text on. Verification splits the signature file into lines, checks
 * each decoded length before reading at fixed offsets, then checks two signatures: one over the
 * message or its digest, one over the first signature plus the trusted comment. No state is kept
 * apart from libsodium's start.
 */
#include "shell/minisign.h"

#include <cctype>
#include <cstring>
#include <vector>

#include <sodium.h>

namespace quill::shell {

namespace {

constexpr std::size_t kSignatureBytes = 64;

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The views point into `text`, so they last only as long as its buffer. A final newline adds no
// empty line ("a\nb\n" gives two), but blank lines in between are kept, since callers pick lines
// by position.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool sodium_ready() {
    // sodium_init() returns 1 when the library was already started, so any non-negative result
    // counts. The static runs it once, even with several threads arriving together, and remembers
    // a failure too.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
    if (!sodium_ready()) return fail("libsodium could not start");
    text = trim(text);
    // Sized a little too large, then cut to the real length: the 56 characters of a key get 45
    // bytes and use 42.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given `end`, the decoder can stop at a foreign character and still return 0; comparing `end`
    // with the end of the text is what rejects leftovers.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return fail("not valid base64");
    }
    bytes.resize(length);
    return bytes;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    const auto lines = lines_of(trim(text));
    if (lines.empty()) return fail("the update key is empty");
    // With two or more lines the first is the comment and is skipped unread; a single line is the
    // key itself.
    const std::string_view encoded = lines.size() >= 2 ? lines[1] : lines[0];
    auto bytes = decode_base64(encoded);
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, which the copies below rely on.
    if (!bytes || bytes->size() != 42) return fail("the update key is not a minisign public key");
    if (bytes->compare(0, 2, "Ed") != 0) return fail("the update key is not an Ed25519 minisign key");
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

Result<MinisignPublicKey> parse_minisign_public_key_setting(std::string_view base64_of_key_file) {
    auto key_file = decode_base64(base64_of_key_file);
    if (!key_file) return fail("the update key setting is not base64 of a minisign key file");
    return parse_minisign_public_key(*key_file);
}

Status verify_minisign(std::string_view message, std::string_view signature_file, const MinisignPublicKey& key) {
    if (!sodium_ready()) return fail("libsodium could not start");
    const auto lines = lines_of(signature_file);
    if (lines.size() < 4) return fail("the signature is not a minisign signature");
    auto signature = decode_base64(lines[1]);
    if (!signature || signature->size() != 2 + 8 + kSignatureBytes) return fail("the signature is not a minisign signature");
    constexpr std::string_view kTrustedPrefix = "trusted comment: ";
    if (lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) return fail("the signature has no trusted comment");
    const std::string_view trusted_comment = lines[2].substr(kTrustedPrefix.size());
    auto global_signature = decode_base64(lines[3]);
    if (!global_signature || global_signature->size() != kSignatureBytes) return fail("the signature's trusted comment signature is malformed");

    const std::string_view algorithm(signature->data(), 2);
    const bool prehashed = algorithm == "ED";
    if (!prehashed && algorithm != "Ed") return fail("unsupported signature algorithm");
    // A differing id gives a clearer error than a failed signature would; a matching one proves
    // nothing until the checks below pass.
    if (std::memcmp(signature->data() + 2, key.key_id.data(), 8) != 0) {
        return fail("the update was signed with a different key");
    }
    const auto* signature_bytes = reinterpret_cast<const unsigned char*>(signature->data() + 10);

    int verified;
    if (prehashed) {
        // The digest length is an input to BLAKE2b, so a shorter buffer would give a different
        // digest, not a prefix of this one.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof(digest), reinterpret_cast<const unsigned char*>(message.data()),
                           message.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(signature_bytes, digest, sizeof(digest), key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature_bytes, reinterpret_cast<const unsigned char*>(message.data()),
                                               message.size(), key.key.data());
    }
    if (verified != 0) return fail("the update's signature does not match");

    // The second signature covers the 64 raw signature bytes followed by the comment without its
    // prefix, so a comment taken from another signature fails here.
    std::string signed_comment(signature_bytes, signature_bytes + kSignatureBytes);
    signed_comment += trusted_comment;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global_signature->data()),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()) != 0) {
        return fail("the update's trusted comment signature does not match");
    }
    return {};
}

}  // namespace quill::shell
