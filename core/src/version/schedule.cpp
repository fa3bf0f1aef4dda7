#include "version/schedule.hpp"

#include "support/check.hpp"

namespace toolgate {
namespace schedule {
namespace {

constexpr long long DAYS_PER_400_YEARS = 146097;
constexpr long long CYCLE = 42;

// Days from 0000-03-01 to `d` in the Gregorian calendar, years taken to begin
// on 1 March so that a leap day ends its year.
constexpr long long day_number(Date d) {
    long long year = static_cast<long long>(d.year) - (d.month <= 2 ? 1 : 0);
    // Year 0's January and February belong to the year -1, in the 400-year
    // era before.
    long long era = (year >= 0 ? year : year - 399) / 400;
    long long year_of_era = year - era * 400;
    long long month_from_march = d.month > 2 ? d.month - 3 : d.month + 9;
    long long day_of_year = (153 * month_from_march + 2) / 5 + d.day - 1;
    long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * DAYS_PER_400_YEARS + day_of_era;
}

// The calendar day `number` days after 0000-03-01; `number` is not negative.
constexpr Date day_of_number(long long number) {
    long long era = number / DAYS_PER_400_YEARS;
    long long day_of_era = number - era * DAYS_PER_400_YEARS;
    long long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    long long month_from_march = (5 * day_of_year + 2) / 153;
    long long day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
    long long month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    long long year = era * 400 + year_of_era + (month <= 2 ? 1 : 0);
    return Date{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

// The last nightly of 1.0 in the cadence: the Monday six weeks before 1.1's
// branch on Monday 2015-05-11.
constexpr long long LAST_OF_1_0 = day_number(Date{2015, 3, 30});

}  // namespace

std::uint16_t release_of_nightly(Date day) {
    TOOLGATE_ASSERT(
        day.month >= 1 && day.month <= 12 && day.day >= 1 && day.day <= date::days_in_month(day.year, day.month),
        "a nightly is built on a calendar day");
    long long after = day_number(day) - LAST_OF_1_0;
    if (after <= 0) return 0;
    long long minor = (after + CYCLE - 1) / CYCLE;
    return minor > 0xFFFF ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(minor);
}

Date first_nightly(std::uint16_t minor) {
    if (minor == 0) return Date{0, 1, 1};
    return day_of_number(LAST_OF_1_0 + CYCLE * (minor - 1) + 1);
}

}  // namespace schedule
}  // namespace toolgate
