/*
 * Pins down how a date is written, ordered and read from selector tokens. The display and order
 * tests build their dates directly and need no host. The parsing tests go through the shared
 * selector fixture, whose `read` runs `date::parse` over the contents and returns the value, the
 * message, the text the error covers and the token left next.
 */
#include "version/date.hpp"

#include <gtest/gtest.h>

#include <string>

#include "selector_test.hpp"

namespace toolgate {
namespace {

std::string shown(Date date) {
    Text out;
    display(date, out);
    return std::string(out.str().data(), out.size());
}

// The widths are minimums, four digits for the year and two for month and day: 5 becomes 0005,
// while month 255 keeps its three digits.
TEST(DateDisplay, ZeroFillsEachPartAndWritesLongerNumbersInFull) {
    EXPECT_EQ(shown({2025, 2, 25}), "2025-02-25");
    EXPECT_EQ(shown({5, 1, 1}), "0005-01-01");
    EXPECT_EQ(shown({0, 0, 0}), "0000-00-00");
    EXPECT_EQ(shown({65535, 255, 100}), "65535-255-100");
}

// An earlier part outweighs the later ones: 2024-12-31 sorts before 2025-01-01 although its month
// and day are larger.
TEST(DateOrder, ComparesYearThenMonthThenDay) {
    EXPECT_EQ(compare({2024, 12, 31}, {2025, 1, 1}), Ordering::Less);
    EXPECT_EQ(compare({2025, 1, 31}, {2025, 2, 1}), Ordering::Less);
    EXPECT_EQ(compare({2025, 2, 1}, {2025, 1, 31}), Ordering::Greater);
    EXPECT_EQ(compare({2025, 1, 1}, {2025, 1, 1}), Ordering::Equal);
    EXPECT_FALSE(Date({2025, 1, 1}) < Date({2025, 1, 1}));
    EXPECT_NE(Date({2025, 1, 1}), Date({2025, 1, 2}));
}

using DateParse = testing::SelectorTest;

// Ranges are checked part by part, not against a calendar, so February 31 and month 0 are
// accepted.
TEST_F(DateParse, AcceptsDecimalPartsWithinTheRanges) {
    struct Case {
        const char* contents;
        Date date;
    } cases[] = {
        {"2025-01-01", {2025, 1, 1}},  {"2025-1-1", {2025, 1, 1}},       {"2025 - 01 - 01", {2025, 1, 1}},
        {"0-0-0", {0, 0, 0}},          {"2999-12-31", {2999, 12, 31}},   {"2025-02-31", {2025, 2, 31}},
        {"2025-00-10", {2025, 0, 10}}, {"002025-001-001", {2025, 1, 1}},
    };
    for (const Case& c : cases) {
        auto out = read<Date>(c.contents, date::parse);
        ASSERT_TRUE(out.value) << c.contents << ": " << out.message;
        EXPECT_EQ(*out.value, c.date) << c.contents;
    }
}

TEST_F(DateParse, LeavesWhatFollowsTheDateToTheCaller) {
    auto out = read<Date>("2025-01-01, x", date::parse);
    ASSERT_TRUE(out.value);
    EXPECT_EQ(out.next, ",");
}

// 18446744073709551616 is 2^64, which would wrap to year 0, an accepted year, if overflow went
// unnoticed. Empty contents leave nothing to point at, so the error covers the parentheses.
TEST_F(DateParse, RejectsEveryMalformedDateWithOneMessageOverTheGroupContents) {
    struct Case {
        const char* contents;
        const char* covers;
    } cases[] = {
        {"3000-01-01", "3000-01-01"},
        {"2025-13-01", "2025-13-01"},
        {"2025-12-32", "2025-12-32"},
        {"2025-01", "2025-01"},
        {"2025/01/01", "2025/01/01"},
        {"\"2025-01-01\"", "\"2025-01-01\""},
        {"2025u16-01-01", "2025u16-01-01"},
        {"0x7e9-01-01", "0x7e9-01-01"},
        {"2_025-01-01", "2_025-01-01"},
        {"99999999999999999999-01-01", "99999999999999999999-01-01"},
        {"18446744073709551616-01-01", "18446744073709551616-01-01"},
        {"2025-01-01.5", "2025-01-01.5"},
        {"x", "x"},
        {"", "()"},
    };
    for (const Case& c : cases) {
        auto out = read<Date>(c.contents, date::parse);
        EXPECT_FALSE(out.value) << c.contents;
        EXPECT_EQ(out.message, "expected nightly date, like 2025-02-25") << c.contents;
        EXPECT_EQ(out.covers, c.covers) << c.contents;
    }
}

}  // namespace
}  // namespace toolgate
