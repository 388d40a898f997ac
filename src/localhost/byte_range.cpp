/*
 * Turns a Range value into start and length pairs that lie inside the file. parse_byte_ranges
 * checks the unit, splits the rest at commas and passes each item to resolve_range_item, which
 * gives a range, nothing, or an error. An error ends the whole parse, while an item that selects
 * nothing is skipped and matters only when no range is left at the end. Ranges keep the order of
 * the request and are neither sorted nor merged.
 */
#include "localhost/byte_range.h"

#include <charconv>
#include <optional>

namespace quill::localhost {

namespace {

constexpr std::string_view kUnitPrefix = "bytes=";

std::string_view trim_whitespace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Digits only, no sign, no overflow.
std::optional<std::uint64_t> parse_decimal(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number past 64 bits sets ec, so 18446744073709551616 is refused rather than wrapped to 0.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

tl::unexpected<RangeError> malformed(std::string message) {
    return tl::unexpected<RangeError>(RangeError{RangeFailure::kMalformed, std::move(message)});
}

tl::unexpected<RangeError> unsatisfiable(std::string message) {
    return tl::unexpected<RangeError>(RangeError{RangeFailure::kUnsatisfiable, std::move(message)});
}

// One "first-last" or "-suffix" range item; nullopt in the result means "selects nothing".
tl::expected<std::optional<ByteRange>, RangeError> resolve_range_item(std::string_view item, std::uint64_t size) {
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) return malformed("malformed byte range");
    const std::string_view first_text = item.substr(0, dash);
    const std::string_view last_text = item.substr(dash + 1);

    if (first_text.empty()) {
        const auto suffix = parse_decimal(last_text);
        if (!suffix) return malformed("malformed byte range");
        // With a size of 1000, "-300" gives start 700 and length 300. "-5000" is cut to 1000 and
        // starts at 0, so the subtraction below cannot wrap.
        const std::uint64_t length = *suffix < size ? *suffix : size;
        if (length == 0) return std::optional<ByteRange>{};
        return std::optional<ByteRange>{ByteRange{size - length, length}};
    }

    const auto first = parse_decimal(first_text);
    if (!first) return malformed("malformed byte range");
    // Stands for an open end such as "500-"; the cut to the last byte below turns it into a real
    // position.
    std::uint64_t last = UINT64_MAX;
    if (!last_text.empty()) {
        const auto parsed_last = parse_decimal(last_text);
        if (!parsed_last) return malformed("malformed byte range");
        // Tested before the file size is looked at, so "9-5" fails the whole set even when both
        // numbers lie past the end.
        if (*parsed_last < *first) return unsatisfiable("byte range ends before it starts");
        last = *parsed_last;
    }
    // Must come before size - 1: with an empty file every `first` stops here, so that subtraction
    // cannot wrap.
    if (*first >= size) return std::optional<ByteRange>{};
    if (last > size - 1) last = size - 1;
    // Both ends are inclusive, hence the + 1: "0-99" has length 100.
    return std::optional<ByteRange>{ByteRange{*first, last - *first + 1}};
}

}  // namespace

tl::expected<std::vector<ByteRange>, RangeError> parse_byte_ranges(std::string_view value,
                                                                   std::uint64_t file_size) {
    std::vector<ByteRange> ranges;
    if (value.empty()) return ranges;
    if (value.substr(0, kUnitPrefix.size()) != kUnitPrefix) return malformed("range unit is not bytes");

    std::string_view rest = value.substr(kUnitPrefix.size());
    bool any_item = false;
    while (true) {
        const std::size_t comma = rest.find(',');
        // For the last item `comma` is npos, and substr then takes all that is left.
        const std::string_view item = trim_whitespace(rest.substr(0, comma));
        if (!item.empty()) {  // empty list elements are allowed and skipped
            any_item = true;
            auto resolved = resolve_range_item(item, file_size);
            if (!resolved) return tl::unexpected<RangeError>(std::move(resolved.error()));
            if (*resolved) ranges.push_back(**resolved);
        }
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    // "bytes=," holds only empty elements and ends here, whereas "bytes=5000-" on a 1000-byte file
    // has an item and falls to the next check.
    if (!any_item) return malformed("empty byte-range set");
    if (ranges.empty()) return unsatisfiable("no byte range overlaps the file");
    return ranges;
}

}  // namespace quill::localhost
