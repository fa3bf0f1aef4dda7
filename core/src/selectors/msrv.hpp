// The release clippy checks a kept item against (the `clippy-msrv` feature):
// the least release at which a selector holds, and the reading and display of
// the release numbers of a package's `rust-version`.
//
// Found exactly. A selector only compares the compiler's release number with
// the releases it names and the nightly date with the dates it names, so
// those points cut the releases into finitely many runs, and the calendar
// days into finitely many runs, on each of which every part of the selector
// keeps its value; a nightly counts at the release of its day, which cuts
// the days at the first nightly of each release named as well. Evaluating
// one version from each run, on stable, beta and nightly, therefore finds the
// least release.
#ifndef TOOLGATE_MSRV_HPP
#define TOOLGATE_MSRV_HPP

#include "support/base.hpp"

#include "selectors/expr.hpp"
#include "support/option.hpp"
#include "support/text.hpp"
#include "support/vec.hpp"
#include "version/date.hpp"
#include "version/release.hpp"

namespace toolgate {

// A release 1.MINOR.PATCH.
struct ReleaseNumber {
    std::uint16_t minor;
    std::uint16_t patch;
};

constexpr bool operator<(ReleaseNumber a, ReleaseNumber b) {
    return a.minor != b.minor ? a.minor < b.minor : a.patch < b.patch;
}

// Release 1.0.0, where the releases begin.
constexpr ReleaseNumber FIRST_RELEASE{0, 0};

// The first release that a written release names: 1.34 is 1.34.0.
constexpr ReleaseNumber first_of(Release release) {
    return ReleaseNumber{release.minor, release.has_patch ? release.patch : std::uint16_t{0}};
}

namespace msrv {

// The least release at or above `minimum` at which `selector` holds on a
// stable, beta or nightly compiler, a nightly being at release 1.M.0 for the
// M its day becomes (schedule.hpp); nothing when it holds on none of them.
// So `since(1.70)` and `stable(1.70)` give 1.70, `stable`, `nightly` and
// `before(1.80)` the minimum, `since(2025-01-01)` 1.85. A dev build, which
// tells no day and orders after every one, is not counted: it stands for a
// nightly newer than any day a selector names.
Option<ReleaseNumber> least_release(const Expr& selector, ReleaseNumber minimum);

// One compiler from every run on which no part of some selectors changes its
// value, at or above a floor: the release that starts each run of releases,
// and the day that starts each run of nightly days (those the selectors name
// and the first nightly of each release in `releases`), ascending, from the
// floor and from the first day there is.
struct Runs {
    Vec<ReleaseNumber> releases;
    Vec<Date> days;
};

// The runs of the `count` selectors at `selectors` at or above `floor`.
Runs runs(const Expr* const* selectors, std::size_t count, ReleaseNumber floor);

// Reads `1`, `1.70` or `1.70.1`, the forms of a package's `rust-version`;
// nothing for any other text.
Option<ReleaseNumber> read_release_number(Str text);

// The `msrv` that the text of a clippy configuration file sets at its top
// level (`msrv = "1.70"`); nothing when it sets none or not a release.
Option<ReleaseNumber> configured_msrv(Str config);

// The crate's minimum as clippy reads it: the `msrv` of the configuration
// file clippy finds (`.clippy.toml`, then `clippy.toml`, in the directory
// named by CLIPPY_CONF_DIR, else CARGO_MANIFEST_DIR, or else in the nearest
// directory above it that has one; with neither set, in the current
// directory alone, as cargo always sets the second); where that file
// sets none or there is none, the `rust-version`, which cargo hands over as
// CARGO_PKG_RUST_VERSION; 1.0 when that is unset, empty or not a release, as
// a crate without one promises every release. Read anew on each call.
ReleaseNumber clippy_minimum();

// `1.MINOR`, or `1.MINOR.PATCH` when the patch is not 0.
void display(ReleaseNumber release, Text& out);

}  // namespace msrv
}  // namespace toolgate

#endif
