// Today's date, shown as an example in the messages about malformed dates.
#ifndef TOOLGATE_TIME_HPP
#define TOOLGATE_TIME_HPP

#include "support/option.hpp"
#include "support/text.hpp"
#include "version/date.hpp"

namespace toolgate {
namespace time {

// The package whose compiles show the fixed date, so that their expected
// messages read the same on every day.
constexpr Str FIXED_DATE_PACKAGE = "toolgate-tests";

// Today's date (UTC) for a clock reading of `unix_seconds` whole seconds since
// the Unix epoch, while compiling the package `package_name` (nothing when
// CARGO_PKG_NAME is unset). Nothing for FIXED_DATE_PACKAGE, for a clock
// before 2016-03-01T00:00:00Z, and past the year 65535. The date is the true
// Gregorian one, 29 February included.
Option<Date> try_today_at(long long unix_seconds, Option<Str> package_name);

// try_today_at for the system clock and the environment's CARGO_PKG_NAME,
// both read anew on each call.
Option<Date> try_today();

// try_today, or date::FIXED when it gives nothing.
Date today();

}  // namespace time
}  // namespace toolgate

#endif
