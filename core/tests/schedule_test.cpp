// The release schedule: the release of each nightly day, and the first
// nightly of each release.
#include "version/schedule.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace toolgate {
namespace {

TEST(Schedule, ReleaseOfTheNightlyOfADay) {
    struct Case {
        Date day;
        std::uint16_t minor;
    };
    const Case cases[] = {
        // The toolchains at hand: `rustc 1.97.0-nightly (e50aa6fba
        // 2026-05-19)`, built on 2026-05-20; 1.95.0 stable, promoted from
        // beta on Monday 2026-04-13 (its last commit is of 2026-04-14), when
        // master moved on to 1.97.
        {{2026, 5, 20}, 97},
        {{2026, 4, 13}, 96},
        {{2026, 4, 14}, 97},
        {{2026, 5, 25}, 97},
        {{2026, 5, 26}, 98},
        // 1.85, released on 2025-02-20, branched on Monday 2025-01-06.
        {{2024, 11, 25}, 84},
        {{2024, 11, 26}, 85},
        {{2025, 1, 1}, 85},
        {{2025, 1, 6}, 85},
        {{2025, 1, 7}, 86},
        // A leap day, and the turn of a year.
        {{2024, 2, 29}, 78},
        {{2023, 12, 31}, 77},
        // The first releases: whatever came before the cadence is 1.0.
        {{0, 1, 1}, 0},
        {{2014, 12, 31}, 0},
        {{2015, 3, 30}, 0},
        {{2015, 3, 31}, 1},
        {{2015, 5, 11}, 1},
        {{2015, 5, 12}, 2},
        // The last release a release number can name, its last nightly, and
        // the days after it.
        {{9551, 4, 2}, 65535},
        {{9551, 4, 3}, 65535},
        {{65535, 12, 31}, 65535},
    };
    for (const Case& c : cases)
        EXPECT_EQ(schedule::release_of_nightly(c.day), c.minor)
            << c.day.year << "-" << int(c.day.month) << "-" << int(c.day.day);
}

// Day by day over three decades: a release's nightlies are 42 days in a row,
// begin on its first nightly, and follow the release before.
TEST(Schedule, EachReleaseHasSixWeeksOfNightliesFromItsFirst) {
    std::uint16_t minor = schedule::release_of_nightly(Date{2015, 1, 1});
    int days_of_release = 0;
    for (Date d{2015, 1, 2}; d < Date{2045, 1, 1}; d = date::next_day(d)) {
        std::uint16_t now = schedule::release_of_nightly(d);
        if (now == minor) {
            ++days_of_release;
            continue;
        }
        ASSERT_EQ(now, minor + 1) << d.year << "-" << int(d.month) << "-" << int(d.day);
        ASSERT_EQ(schedule::first_nightly(now), d) << now;
        if (minor != 0) {
            ASSERT_EQ(days_of_release, 42) << minor;
        }
        minor = now;
        days_of_release = 1;
    }
}

TEST(Schedule, FirstNightlyOfEveryReleaseIsOfThatRelease) {
    EXPECT_EQ(schedule::first_nightly(0), (Date{0, 1, 1}));
    EXPECT_EQ(schedule::first_nightly(1), (Date{2015, 3, 31}));
    EXPECT_EQ(schedule::first_nightly(97), (Date{2026, 4, 14}));
    for (unsigned minor = 0; minor <= 0xFFFF; ++minor) {
        Date first = schedule::first_nightly(static_cast<std::uint16_t>(minor));
        ASSERT_EQ(schedule::release_of_nightly(first), minor) << minor;
    }
}

}  // namespace
}  // namespace toolgate
