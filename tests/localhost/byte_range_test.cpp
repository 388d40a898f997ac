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

TEST(LocalhostByteRange, RejectsMalformedAndUnsatisfiableSets) {
    const std::string cases[] = {
        "0-99",                       // no unit
        "Bytes=0-99",                 // unit is lower case
        "items=0-1",
        "bytes=",                     // an empty set
        "bytes=-",
        "bytes=200-100",              // end before start
        "bytes=a-b",
        "bytes=1-2-3",
        "bytes=+1-2",
        "bytes=1000-",                // starts at the end
        "bytes=1000-2000,5000-",      // all past the end
        "bytes=18446744073709551614-",  // a huge start is past the end
        "bytes=99999999999999999999-",  // does not fit 64 bits
        "bytes=0-1,garbage",          // one bad element spoils the set
    };
    for (const auto& value : cases) {
        EXPECT_FALSE(parse_byte_ranges(value, 1000).has_value()) << value;
    }
    EXPECT_FALSE(parse_byte_ranges("bytes=0-", 0).has_value()) << "an empty file satisfies no range";
    EXPECT_FALSE(parse_byte_ranges("bytes=-10", 0).has_value()) << "an empty file satisfies no suffix";
}

}  // namespace
}  // namespace quill::localhost
