#include "version/time.hpp"

#include "support/env.hpp"

// The system clock, declared here: the core includes no system header.
// Windows' C libraries have no `time` function (their <time.h> makes `time`
// an inline call of `_time64`), so the core calls `_time64` itself, which
// both msvcrt and the UCRT export, with a 64-bit result. NetBSD's <time.h>
// renames `time` to `__time50`, its 64-bit time_t one (`time` is the
// 32-bit compatibility symbol). On x32 time_t is 64 bits while a long has
// 32. Elsewhere the plain `time` symbol returns a time_t of a long's size:
// 64 bits on 64-bit hosts, 32 on 32-bit ones, whose count is read as
// unsigned (below), which lasts until 2106 instead of 2038.
extern "C" {
#if defined(_WIN32)
long long TOOLGATE_C_LIBRARY _time64(long long* out);
#elif defined(__NetBSD__)
long long toolgate_time64(long long* out) __asm__("__time50");
#elif defined(__x86_64__) && defined(__ILP32__)
long long toolgate_time64(long long* out) __asm__("time");
#else
long time(long* out);
#endif
}

namespace toolgate {
namespace time {

namespace {

constexpr long long SECONDS_PER_DAY = 86400;
// The earliest instant whose date is told: 2016-03-01T00:00:00Z.
constexpr long long EARLIEST = 1456790400;
// The days are counted from 2000-03-01T00:00:00Z, the start of a 400-year
// Gregorian cycle when years are taken to begin on 1 March (so that a leap
// day is the last day of its year).
constexpr long long MARCH_2000 = 951868800;
constexpr long long DAYS_PER_400_YEARS = 146097;
constexpr long long DAYS_PER_100_YEARS = 36524;  // the last century of a cycle has one more
constexpr long long DAYS_PER_4_YEARS = 1461;     // the last four years of a century may have one less
constexpr long long DAYS_PER_YEAR = 365;         // the last year of four may have one more

long long min(long long a, long long b) {
    return a < b ? a : b;
}

// The date `days` days after 2000-03-01; nothing past the year 65535.
Option<Date> date_after_march_2000(long long days) {
    long long year = 2000 + 400 * (days / DAYS_PER_400_YEARS);
    long long rest = days % DAYS_PER_400_YEARS;
    long long centuries = min(rest / DAYS_PER_100_YEARS, 3);
    rest -= centuries * DAYS_PER_100_YEARS;
    long long quads = rest / DAYS_PER_4_YEARS;
    rest %= DAYS_PER_4_YEARS;
    long long years = min(rest / DAYS_PER_YEAR, 3);
    rest -= years * DAYS_PER_YEAR;
    year += 100 * centuries + 4 * quads + years;

    // `rest` is now the day within the year that begins on 1 March of `year`.
    // `days` is not negative, so neither is `year`.
    unsigned month = 3;
    while (rest >= date::days_in_month(static_cast<unsigned long long>(year), month)) {
        rest -= date::days_in_month(static_cast<unsigned long long>(year), month);
        if (month == 12) {
            month = 1;
            ++year;
        } else {
            ++month;
        }
    }
    if (year > 0xFFFF) return Option<Date>();
    return Date{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month),
                static_cast<std::uint8_t>(rest + 1)};
}

}  // namespace

Option<Date> try_today_at(long long unix_seconds, Option<Str> package_name) {
    if (package_name && *package_name == FIXED_DATE_PACKAGE) return Option<Date>();
    if (unix_seconds < EARLIEST) return Option<Date>();
    return date_after_march_2000((unix_seconds - MARCH_2000) / SECONDS_PER_DAY);
}

Option<Date> try_today() {
    // The clock gives -1 when it cannot be read, which is before the
    // earliest instant told.
#if defined(_WIN32)
    long long now = ::_time64(nullptr);
#elif defined(__NetBSD__) || (defined(__x86_64__) && defined(__ILP32__))
    long long now = ::toolgate_time64(nullptr);
#else
    long clock = ::time(nullptr);
    long long now = clock;
    // A 32-bit count past 2038 has wrapped to a negative number (-1 alone
    // says that the clock cannot be read).
    if (sizeof(long) == 4 && clock < -1) now += 0x100000000LL;
#endif
    return try_today_at(now, env::var("CARGO_PKG_NAME"));
}

Date today() {
    Option<Date> date = try_today();
    return date ? *date : date::FIXED;
}

}  // namespace time
}  // namespace toolgate
