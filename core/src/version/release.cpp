/*
 * Reads a release number from tokens. try_parse gathers the literals and leaves their text to
 * from_literals, which builds the Release; parse adds the error message for an empty result.
 */
#include "version/release.hpp"

#include "support/move.hpp"
#include "support/text.hpp"
#include "tokens/token.hpp"

namespace toolgate {
namespace release {

namespace {

bool read_number(Str digits, std::uint16_t& number) {
    unsigned long long value = 0;
    // The 0xFFFF limit makes the cast below lossless; `number` is left untouched on failure.
    if (!parse_decimal(digits, 0xFFFF, value)) return false;
    number = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

Option<Release> from_literals(Str first, const Str* patch) {
    Release release{0, false, 0};
    // The prefix fixes the major number at 1, and the rest is the minor: `1.34` leaves `34`.
    if (!first.starts_with("1.") || !read_number(first.substr(2), release.minor)) return Option<Release>();
    if (patch) {
        if (!read_number(*patch, release.patch)) return Option<Release>();
        release.has_patch = true;
    }
    return release;
}

Option<Release> try_parse(IterImpl& cursor) {
    // The compiler hands 1.34 over as one literal and 1.34.2 as the literal
    // 1.34, the punctuation `.` and the literal 2.
    Result<Literal> first = token::parse_literal(cursor);
    if (!first.ok()) return Option<Release>();
    Str text = first.value().text();
    // Checked without a patch first, so a bad literal fails before any `.` is consumed, and 1.34
    // alone is already the result.
    Option<Release> minor = from_literals(text, nullptr);
    if (!minor || !token::parse_optional_punct(cursor, '.')) return minor;
    Result<Literal> patch = token::parse_literal(cursor);
    // Once the `.` is consumed a patch must follow, so `1.34.` gives nothing.
    if (!patch.ok()) return Option<Release>();
    Str patch_text = patch.value().text();
    return from_literals(text, &patch_text);
}

Result<Release> parse(Group paren, IterImpl& cursor) {
    Option<Release> release = try_parse(cursor);
    if (release) return release.take();
    return Error::group(toolgate::move(paren), Str("expected rustc release number, like 1.31"));
}

}  // namespace release
}  // namespace toolgate
