// Calendar days of nightly builds, read from selector tokens like 2025-01-01.
#ifndef TOOLGATE_DATE_HPP
#define TOOLGATE_DATE_HPP

#include "support/base.hpp"

#include "diagnostics/result.hpp"
#include "host/host.hpp"
#include "support/option.hpp"
#include "support/text.hpp"
#include "tokens/iter.hpp"

namespace toolgate {

enum class Ordering : std::int8_t { Less = -1, Equal = 0, Greater = 1 };

struct Date {
    std::uint16_t year;
    std::uint8_t month;
    std::uint8_t day;
};

constexpr Ordering compare(Date a, Date b) {
    if (a.year != b.year) return a.year < b.year ? Ordering::Less : Ordering::Greater;
    if (a.month != b.month) return a.month < b.month ? Ordering::Less : Ordering::Greater;
    if (a.day != b.day) return a.day < b.day ? Ordering::Less : Ordering::Greater;
    return Ordering::Equal;
}
constexpr bool operator==(Date a, Date b) {
    return compare(a, b) == Ordering::Equal;
}
constexpr bool operator!=(Date a, Date b) {
    return !(a == b);
}
constexpr bool operator<(Date a, Date b) {
    return compare(a, b) == Ordering::Less;
}

// YYYY-MM-DD, each part zero-filled to at least that many digits.
void display(Date date, Text& out);

namespace date {
// The date shown when today's date cannot be told.
constexpr Date FIXED{2025, 2, 25};

// Days in `month` (1 to 12) of `year` in the Gregorian calendar.
constexpr unsigned days_in_month(unsigned long long year, unsigned month) {
    constexpr unsigned char LENGTHS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : LENGTHS[month - 1];
}

// The calendar day after `date`, which must be a real calendar day of a year
// below 65535.
constexpr Date next_day(Date date) {
    if (date.day < days_in_month(date.year, date.month))
        return Date{date.year, date.month, static_cast<std::uint8_t>(date.day + 1)};
    if (date.month < 12) return Date{date.year, static_cast<std::uint8_t>(date.month + 1), 1};
    return Date{static_cast<std::uint16_t>(date.year + 1), 1, 1};
}

// Reads year-month-day from the cursor; nothing on any failure.
Option<Date> try_parse(IterImpl& cursor);
// As try_parse, failing with "expected nightly date, like {today}" over the
// contents of `paren` (consumed).
Result<Date> parse(Group paren, IterImpl& cursor);
}  // namespace date

}  // namespace toolgate

#endif
