// `toolgate matrix`: the fewest compilers a crate's CI must build so that
// every gate is compiled both where it holds and where it does not.
//
// The compilers at or above the lowest minimum of the packages (stable and
// beta of every release, the nightly of every day, dev builds) fall into
// classes that decide every gate alike. A selector compares only the release
// and the nightly day with the points it names, so those points (msrv::runs)
// cut the releases and the days into runs on which nothing changes: one
// compiler of each run decides all of it, and the classes are found exactly.
// Two facts count besides the gates: which packages a compiler builds (it is
// at or above their minimum), and whether it is the newest stable release,
// which users build with and a CI matrix always holds.
//
// Each class a released compiler reaches is built by one toolchain as rustup
// names it: the oldest stable release of the class (`1.70.0`; `stable` for
// the newest), else the oldest beta (`beta` for the current one, else
// `beta-DATE` a week after the previous stable release, when rustup's dated
// beta channel is that release's beta: `1.70.0-beta.N` has no channel of its
// own), else the first nightly (`nightly-2024-11-20`, the build date, one
// day after the commit date `rustc -V` prints). A patch release is named
// only where the minimum or a selector names it.
#ifndef TOOLGATE_CLI_MATRIX_HPP
#define TOOLGATE_CLI_MATRIX_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest.hpp"
#include "options.hpp"
#include "outcome.hpp"
#include "selectors/expr.hpp"
#include "version/date.hpp"
#include "version/version.hpp"

namespace toolgate::cli {
namespace matrix {

// What a gate does on one compiler: not built where its package is below
// its minimum or an enclosing gate removes it.
enum class Effect : std::uint8_t { Holds, DoesNot, NotBuilt };

// A use's selector and the selectors of the gates around it (`Use::enclosing`).
struct Gate {
    const Expr* selector;
    std::vector<const Expr*> enclosing;
};

struct PackageGates {
    Msrv minimum;
    std::vector<Gate> gates;
};

// Where the release schedule stands.
struct Today {
    Date day;
    std::uint16_t newest;  // the minor of the newest stable release
    // The real day, not one set by `--until`: `stable` and `beta` name the
    // newest stable and the current beta then.
    bool current;
};

// The newest stable release on `day`, by the schedule.
Today today_at(Date day);
// The day release 1.`newest` ships, as if it were today.
Today until(std::uint16_t newest);
// The day release 1.`minor` ships.
Date release_day(std::uint16_t minor);

// YYYY-MM-DD.
std::string shown_day(Date day);

// What one compiler decides.
struct Decisions {
    bool newest_stable = false;
    std::vector<bool> builds;     // each package
    std::vector<Effect> effects;  // each gate, the packages' in order
};
bool operator==(const Decisions& a, const Decisions& b);

// What the compilers decide about the gates of `packages`, which it refers
// to: each distinct selector is evaluated once a compiler, however many
// gates share it.
class Decider {
public:
    Decider(const std::vector<PackageGates>& packages, const Today& today);
    Decisions decide(Version compiler) const;

private:
    const std::vector<PackageGates>& packages_;
    Today today_;
    std::vector<const Expr*> distinct_;
    std::vector<std::size_t> selector_;                // each gate's, into distinct_
    std::vector<std::vector<std::size_t>> enclosing_;  // each gate's
};

// A compiler and how rustup names it.
struct Toolchain {
    std::string name;
    Version version{0, 0, Channel::stable()};
};

struct Class {
    Decisions decisions;
    // The toolchain that builds the class; where no released compiler
    // reaches it, the first that will (`1.104.0`, `1.104.0-beta`,
    // `nightly-2030-01-02`), or the oldest dev build (`1.70.0-dev`).
    Toolchain toolchain;
    bool released = false;
    std::optional<Date> ships;  // when not released: the day it ships, nothing for dev builds only
};

// The classes of every compiler at or above the lowest minimum: first those
// released compilers reach, as a CI matrix lists them (stable releases, then
// betas, then nightlies, each oldest first), then the others by the day
// they ship.
std::vector<Class> classes(const std::vector<PackageGates>& packages, const Today& today);

// The compiler that a rustup toolchain installs: `1.70`, `1.70.0`,
// `1.70.0-beta.2`, `stable`, `beta`, `nightly`, each channel with `-DATE`;
// nothing for another name.
std::optional<Version> toolchain_version(std::string_view name, const Today& today);

// The version line of a compiler, as `toolgate eval --rustc` reads it
// (`rustc 1.84.0-nightly (000000000 2024-11-19)`).
std::string version_text(Version compiler);

}  // namespace matrix

Outcome run_matrix(const MatrixOptions& options, bool color);

}  // namespace toolgate::cli

#endif
