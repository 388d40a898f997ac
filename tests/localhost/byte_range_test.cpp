// Range values resolved against a file size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "localhost/byte_range.h"

namespace quill::localhost {
namespace {

struct Expected {
    std::uint64_t start, length;
};

TEST(LocalhostByteRange, ResolvesEachFormAgainstTheSize) {
    struct Case {
        std::string value;
        std::uint64_t size;
        std::vector<Expected> ranges;
    };
    const Case cases[] = {
        {"", 1000, {}},                                  // no value: no ranges
        {"bytes=100-199", 1000, {{100, 100}}},
        {"bytes=0-", 104857600, {{0, 104857600}}},
        {"bytes=-500", 1000, {{500, 500}}},
        {"bytes=-5000", 1000, {{0, 1000}}},              // suffix longer than the file
        {"bytes=900-5000", 1000, {{900, 100}}},          // end cut to the last byte
        {"bytes=999-999", 1000, {{999, 1}}},
        {"bytes=0-0", 1, {{0, 1}}},
        {"bytes=5-9, 0-1", 1000, {{5, 5}, {0, 2}}},      // order kept
        {"bytes=2000-,10-19", 1000, {{10, 10}}},         // past-the-end range dropped
        {"bytes= 1-2 ,", 1000, {{1, 2}}},                // whitespace and empty elements
        {"bytes=-0,3-3", 1000, {{3, 1}}},                // an empty suffix selects nothing
    };
    for (const auto& c : cases) {
        auto parsed = parse_byte_ranges(c.value, c.size);
        ASSERT_TRUE(parsed.has_value()) << c.value << ": " << parsed.error().message;
        ASSERT_EQ(parsed->size(), c.ranges.size()) << c.value;
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            EXPECT_EQ((*parsed)[i].start, c.ranges[i].start) << c.value;
            EXPECT_EQ((*parsed)[i].length, c.ranges[i].length) << c.value;
        }
    }
}

TEST(LocalhostByteRange, RejectsMalformedAndUnsatisfiableSetsByKind) {
    struct Case {
        std::string value;
        std::uint64_t size;
        RangeFailure kind;
    };
    const Case cases[] = {
        {"0-99", 1000, RangeFailure::kMalformed},                   // no unit
        {"Bytes=0-99", 1000, RangeFailure::kMalformed},             // unit is lower case
        {"items=0-1", 1000, RangeFailure::kMalformed},
        {"bytes=", 1000, RangeFailure::kMalformed},                 // an empty set
        {"bytes=-", 1000, RangeFailure::kMalformed},
        {"bytes=a-b", 1000, RangeFailure::kMalformed},
        {"bytes=1-2-3", 1000, RangeFailure::kMalformed},
        {"bytes=+1-2", 1000, RangeFailure::kMalformed},
        {"bytes=99999999999999999999-", 1000, RangeFailure::kMalformed},  // does not fit 64 bits
        {"bytes=0-1,garbage", 1000, RangeFailure::kMalformed},      // one bad element spoils the set
        {"bytes=200-100", 1000, RangeFailure::kUnsatisfiable},      // end before start
        {"bytes=5-1", 1000, RangeFailure::kUnsatisfiable},
        {"bytes=1000-", 1000, RangeFailure::kUnsatisfiable},        // starts at the end
        {"bytes=-0", 1000, RangeFailure::kUnsatisfiable},           // an empty suffix
        {"bytes=1000-2000,5000-", 1000, RangeFailure::kUnsatisfiable},  // all past the end
        {"bytes=18446744073709551614-", 1000, RangeFailure::kUnsatisfiable},  // a huge start is past the end
        {"bytes=0-", 0, RangeFailure::kUnsatisfiable},              // an empty file satisfies no range
        {"bytes=-10", 0, RangeFailure::kUnsatisfiable},             // nor any suffix
    };
    for (const auto& c : cases) {
        auto parsed = parse_byte_ranges(c.value, c.size);
        ASSERT_FALSE(parsed.has_value()) << c.value;
        EXPECT_EQ(parsed.error().kind, c.kind) << c.value << ": " << parsed.error().message;
    }
}

}  // namespace
}  // namespace quill::localhost
