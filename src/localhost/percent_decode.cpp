/*
 * Decodes percent-encoded text in two passes: escapes become raw bytes first, and the whole result
 * is then made valid UTF-8, so a character spread over several escapes is joined before it is
 * checked. The query lookup splits on the raw separators and decodes each piece afterwards, which
 * keeps an encoded "&" or "=" inside its name or value.
 */
#include "localhost/percent_decode.h"

#include "common/utf8.h"

namespace quill::localhost {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode_bytes(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text: for "%4" the test is 0 + 2 < 2, so the "%" is
        // copied as it stands.
        if (c == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(plus_is_space && c == '+' ? ' ' : c);
    }
    return out;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) { return utf8_lossy(percent_decode_bytes(text, false)); }

std::string form_decode_lossy(std::string_view text) { return utf8_lossy(percent_decode_bytes(text, true)); }

std::optional<std::string> first_query_value(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        if (form_decode_lossy(pair.substr(0, eq)) != name) continue;
        return eq == std::string_view::npos ? std::string{} : form_decode_lossy(pair.substr(eq + 1));
    }
    return std::nullopt;
}

}  // namespace quill::localhost
