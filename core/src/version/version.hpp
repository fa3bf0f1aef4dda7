// The reader of the version text the compiler prints, into the version record
// of compiler.hpp.
#ifndef TOOLGATE_VERSION_HPP
#define TOOLGATE_VERSION_HPP

#include "support/base.hpp"

#include "support/text.hpp"
#include "version/compiler.hpp"
#include "version/date.hpp"

namespace toolgate {

namespace version {

// A version read from the compiler's version text, or why the text is not one.
struct ReadResult {
    bool ok;
    Version version;  // meaningful only when ok
    Str problem;      // empty when ok
};

namespace reading {

constexpr Str NOT_A_VERSION =
    "not a compiler version: no `rustc` version line, no `release:` line and not a bare release like 1.79.0";
constexpr Str BAD_RELEASE = "the compiler's release number is not of the form 1.MINOR.PATCH";
constexpr Str BAD_CHANNEL = "the compiler's release channel is not one of `-beta`, `-beta.N`, `-nightly`, `-dev`";
constexpr Str BAD_COMMIT_DATE = "the compiler's `commit-date:` is neither a date like 2026-04-14 nor `unknown`";

constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

constexpr bool has_blank(Str s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (is_blank(s[i])) return true;
    return false;
}

constexpr Str trim(Str s) {
    std::size_t begin = 0, end = s.size();
    while (begin < end && is_blank(s[begin])) ++begin;
    while (end > begin && is_blank(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

// The part of `text` before the first `separator` (all of it when there is
// none); `rest` becomes the part after it.
constexpr Str split_at(Str text, char separator, Str& rest) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == separator) {
            rest = text.substr(i + 1);
            return text.substr(0, i);
        }
    }
    rest = text.substr(text.size());
    return text;
}

// YYYY-MM-DD naming a real calendar day.
constexpr bool read_date(Str word, Date& date) {
    if (word.size() != 10 || word[4] != '-' || word[7] != '-') return false;
    unsigned long long year = 0, month = 0, day = 0;
    if (!parse_decimal(word.substr(0, 4), 9999, year) || !parse_decimal(word.substr(5, 2), 12, month) ||
        !parse_decimal(word.substr(8, 2), 31, day))
        return false;
    if (month == 0 || day == 0 || day > date::days_in_month(year, static_cast<unsigned>(month))) return false;
    date = Date{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
    return true;
}

// The first word that is a date among the words in the parentheses that
// follow the release on the version line: `(59807616e 2026-04-14)`.
constexpr bool date_in_parentheses(Str tail, Date& date) {
    if (tail.empty() || tail[0] != '(') return false;
    Str ignored;
    Str words = split_at(tail.substr(1), ')', ignored);
    while (!words.empty()) {
        Str word = split_at(words, ' ', words);
        if (read_date(word, date)) return true;
    }
    return false;
}

// The channel named by what follows `-` in the release: nothing, `beta`,
// `beta.N`, `nightly` or `dev`.
constexpr bool read_channel(bool has_suffix, Str suffix, Channel::Kind& kind) {
    unsigned long long ignored = 0;
    if (!has_suffix)
        kind = Channel::Kind::Stable;
    else if (suffix == "beta" || (suffix.starts_with("beta.") && parse_decimal(suffix.substr(5), ~0ull, ignored)))
        kind = Channel::Kind::Beta;
    else if (suffix == "nightly")
        kind = Channel::Kind::Nightly;
    else if (suffix == "dev")
        kind = Channel::Kind::Dev;
    else
        return false;
    return true;
}

constexpr ReadResult failure(Str problem) {
    return ReadResult{false, Version{0, 0, Channel::stable()}, problem};
}

}  // namespace reading

// Reads the output of `rustc -vV`, or the single line of `rustc --version`,
// or a bare RELEASE alone (`1.79.0`, `1.81.0-beta.3`), into a Version, at
// compile time for the build or at run time for tools.
// The lines that count, wherever they stand among others:
// - the version line `rustc RELEASE [(HASH DATE)]`, the first line that
//   begins with `rustc `;
// - `release: RELEASE` and `commit-date: DATE` of `rustc -vV`, which win
//   over what the version line says.
// RELEASE is 1.MINOR.PATCH, followed by `-beta`, `-beta.N`, `-nightly` or
// `-dev` on those channels. A nightly is identified by its build date, the
// day after the commit date that the compiler prints. A nightly whose commit
// date is not told (`commit-date: unknown`, or a version line like
// `rustc 1.52.1-nightly (gentoo)`) is read as a dev build: `nightly` holds for
// it, no `nightly(DATE)` does, and it orders after every date bound.
constexpr ReadResult read_rustc(Str text) {
    using namespace reading;
    bool has_version_line = false, has_release = false, has_commit_date = false;
    Str line_release, line_tail, release, commit_date;
    // The first line that is not empty, and how many are not.
    Str only_line;
    std::size_t lines = 0;
    for (Str rest = text; !rest.empty();) {
        Str line = trim(split_at(rest, '\n', rest));
        if (!line.empty() && lines++ == 0) only_line = line;
        if (!has_version_line && line.starts_with("rustc ")) {
            has_version_line = true;
            line_release = split_at(trim(line.substr(6)), ' ', line_tail);
            line_tail = trim(line_tail);
        } else if (!has_release && line.starts_with("release:")) {
            has_release = true;
            release = trim(line.substr(8));
        } else if (!has_commit_date && line.starts_with("commit-date:")) {
            has_commit_date = true;
            commit_date = trim(line.substr(12));
        }
    }
    bool bare = lines == 1 && only_line[0] >= '0' && only_line[0] <= '9' && !has_blank(only_line);
    if (!has_release && !has_version_line && !bare) return failure(NOT_A_VERSION);
    if (!has_release) release = has_version_line ? line_release : only_line;

    Str suffix;
    Str numbers = split_at(release, '-', suffix);
    bool has_suffix = numbers.size() != release.size();
    Str minor_and_patch, patch_text;
    Str major_text = split_at(numbers, '.', minor_and_patch);
    Str minor_text = split_at(minor_and_patch, '.', patch_text);
    unsigned long long major = 0, minor = 0, patch = 0;
    if (!parse_decimal(major_text, ~0ull, major) || major != 1 || !parse_decimal(minor_text, 0xFFFF, minor) ||
        !parse_decimal(patch_text, 0xFFFF, patch))
        return failure(BAD_RELEASE);

    Channel::Kind kind = Channel::Kind::Stable;
    if (!read_channel(has_suffix, suffix, kind)) return failure(BAD_CHANNEL);
    Channel channel = kind == Channel::Kind::Beta  ? Channel::beta()
                      : kind == Channel::Kind::Dev ? Channel::dev()
                                                   : Channel::stable();
    if (kind == Channel::Kind::Nightly) {
        Date commit{0, 0, 0};
        bool dated = false;
        if (has_commit_date && commit_date != "unknown") {
            if (!read_date(commit_date, commit)) return failure(BAD_COMMIT_DATE);
            dated = true;
        } else {
            dated = date_in_parentheses(line_tail, commit);
        }
        channel = dated ? Channel::nightly(date::next_day(commit)) : Channel::dev();
    }
    return ReadResult{true, Version{static_cast<std::uint16_t>(minor), static_cast<std::uint16_t>(patch), channel},
                      Str()};
}

}  // namespace version

}  // namespace toolgate

#endif
