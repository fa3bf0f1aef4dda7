/*
 * Reads a date from tokens and writes one as text. try_parse collects three literals through
 * read_parts, then converts and range-checks them; parse turns its empty result into an error
 * whose example date is written by display.
 */
#include "version/date.hpp"

#include "support/move.hpp"
#include "tokens/token.hpp"
#include "version/time.hpp"

namespace toolgate {

// The second argument is the minimum width: year 2025, month 2, day 5 gives 2025-02-05.
void display(Date date, Text& out) {
    out.append_decimal(date.year, 4).push('-');
    out.append_decimal(date.month, 2).push('-');
    out.append_decimal(date.day, 2);
}

namespace date {

namespace {

// Three literals separated by `-`, in the order they are read.
struct Parts {
    Literal year;
    Literal month;
    Literal day;
};

// Stops at the first token that does not fit and drops that parser's own error; tokens already
// read stay consumed.
Option<Parts> read_parts(IterImpl& cursor) {
    Result<Literal> year = token::parse_literal(cursor);
    if (!year.ok() || !token::parse_punct(cursor, '-').ok()) return Option<Parts>();
    Result<Literal> month = token::parse_literal(cursor);
    if (!month.ok() || !token::parse_punct(cursor, '-').ok()) return Option<Parts>();
    Result<Literal> day = token::parse_literal(cursor);
    if (!day.ok()) return Option<Parts>();
    return Parts{year.take(), month.take(), day.take()};
}

}  // namespace

Option<Date> try_parse(IterImpl& cursor) {
    Option<Parts> parts = read_parts(cursor);
    if (!parts) return Option<Date>();
    // No limit at this stage, since the ranges are tested together below.
    constexpr unsigned long long ANY = ~0ull;
    unsigned long long year = 0, month = 0, day = 0;
    if (!parse_decimal(parts->year.text(), ANY, year) || !parse_decimal(parts->month.text(), ANY, month) ||
        !parse_decimal(parts->day.text(), ANY, day))
        return Option<Date>();
    // These bounds also keep the narrowing casts lossless: a year below 3000 fits 16 bits, month
    // and day fit 8.
    if (year >= 3000 || month > 12 || day > 31) return Option<Date>();
    return Date{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

Result<Date> parse(Group paren, IterImpl& cursor) {
    Option<Date> date = try_parse(cursor);
    if (date) return date.take();
    Text message(Str("expected nightly date, like "));
    display(time::today(), message);
    return Error::group(toolgate::move(paren), toolgate::move(message));
}

}  // namespace date
}  // namespace toolgate
