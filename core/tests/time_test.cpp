/*
 * Checks the conversion of Unix seconds to a UTC calendar date, the bounds outside which there is
 * no date, and the fixed date used for the test package. The TryTodayAt tests pass in the instant,
 * while the Package tests go through the system clock and CARGO_PKG_NAME, which their fixture sets
 * and restores.
 */
#include "version/time.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <utility>

#include "selector_test.hpp"

namespace toolgate {
namespace {

std::optional<Date> at(long long seconds, Option<Str> package = Option<Str>()) {
    Option<Date> date = time::try_today_at(seconds, std::move(package));
    return date ? std::optional<Date>(*date) : std::nullopt;
}

// Pairs of rows sit on either side of a midnight: 1735689599 is still 2024-12-31, and one second
// later it is 2025-01-01.
TEST(TryTodayAt, TellsTheUtcCalendarDayFrom2016March1On) {
    struct Case {
        const char* instant;
        long long seconds;
        Date date;
    } cases[] = {
        {"2016-03-01T00:00:00", 1456790400, {2016, 3, 1}},
        {"2025-02-25T12:00:00", 1740484800, {2025, 2, 25}},
        {"2024-12-31T23:59:59", 1735689599, {2024, 12, 31}},
        {"2025-01-01T00:00:00", 1735689600, {2025, 1, 1}},
        // The true calendar date on leap days and past 2100.
        {"2024-02-29T00:00:00", 1709164800, {2024, 2, 29}},
        {"2024-02-29T23:59:59", 1709251199, {2024, 2, 29}},
        {"2024-03-01T00:00:00", 1709251200, {2024, 3, 1}},
        {"2100-02-28T12:00:00", 4107499200, {2100, 2, 28}},
        {"2100-03-01T00:00:00", 4107542400, {2100, 3, 1}},
        {"2400-02-29T00:00:00", 13574563200, {2400, 2, 29}},
        {"65535-12-31T23:59:59", 2005949145599, {65535, 12, 31}},
    };
    for (const Case& c : cases) {
        std::optional<Date> date = at(c.seconds);
        ASSERT_TRUE(date) << c.instant;
        EXPECT_EQ(*date, c.date) << c.instant;
    }
}

TEST(TryTodayAt, TellsNothingBefore2016March1OrPastTheLargestYear) {
    // The first value is one second before 2016-03-01, and 2005949145600 is one second past the
    // end of year 65535.
    for (long long seconds : {1456790399LL, 0LL, -1LL, -4000000000LL, 2005949145600LL, 0x7FFFFFFFFFFFFFFFLL})
        EXPECT_FALSE(at(seconds)) << seconds;
}

TEST(TryTodayAt, TellsNothingWhileCompilingTheTestPackage) {
    EXPECT_FALSE(at(1740484800, Option<Str>(Str("toolgate-tests"))));
    // The same instant as above, so only the name can matter: it must match whole and in case.
    for (Str other : {Str("toolgate"), Str("toolgate-tests2"), Str("Toolgate-tests"), Str("")})
        EXPECT_TRUE(at(1740484800, Option<Str>(Str(other))));
}

using Package = testing::SelectorTest;

TEST_F(Package, TodayIsTheFixedDateForTheTestPackage) {
    EXPECT_FALSE(time::try_today());
    EXPECT_EQ(time::today(), date::FIXED);
    EXPECT_EQ(date::FIXED, Date({2025, 2, 25}));
}

TEST_F(Package, TodayFollowsTheSystemClockOtherwise) {
    // The cast gives both list elements the type const char*, without which the list's type could
    // not be deduced.
    for (const char* name : {static_cast<const char*>(nullptr), "some-crate"}) {
        set_package(name);
        std::optional<Date> before = at(static_cast<long long>(std::time(nullptr)));
        Date today = time::today();
        // The day is read before and after today(), since midnight may pass in between; either day
        // is then right.
        std::optional<Date> after = at(static_cast<long long>(std::time(nullptr)));
        ASSERT_TRUE(before && after);
        EXPECT_TRUE(today == *before || today == *after) << (name ? name : "unset");
    }
}

}  // namespace
}  // namespace toolgate
