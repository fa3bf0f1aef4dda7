/*
 * Works out which Rust toolchains a CI matrix needs and prints them as text, JSON or a toolchain
 * list, or checks a given list against them. Control starts in run_matrix, which fixes the
 * schedule's state, has read_gates collect the gates, and passes them by package to classes. There
 * the releases and days are cut into runs, a compiler of each run goes through Decider, and equal
 * Decisions are merged into one class. Gates carry no identifier: effects are matched to them by
 * position, so the order package, file, line must stay the same from read_gates to the output.
 */
#include "matrix.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "audit.hpp"
#include "findings.hpp"
#include "json.hpp"
#include "messages.hpp"
#include "render.hpp"
#include "selectors/msrv.hpp"
#include "source.hpp"
#include "version/schedule.hpp"
#include "version/time.hpp"

namespace toolgate::cli {
namespace matrix {
namespace {

// Steps through the calendar day by day, so month ends and leap years are left to next_day. The
// cost grows with `count`, which is at most 86 here.
Date days_after(Date day, unsigned count) {
    for (; count != 0; --count) day = date::next_day(day);
    return day;
}

// The inverse of date::next_day for one step: 2024-03-01 goes to month 2 and its last day,
// 2024-02-29, and 2025-01-01 goes to 2024-12-31.
Date day_before(Date day) {
    if (day.day > 1) return Date{day.year, day.month, static_cast<std::uint8_t>(day.day - 1)};
    if (day.month > 1) {
        auto month = static_cast<std::uint8_t>(day.month - 1);
        return Date{day.year, month, static_cast<std::uint8_t>(date::days_in_month(day.year, month))};
    }
    return Date{static_cast<std::uint16_t>(day.year - 1), 12, 31};
}

ReleaseNumber release_of(Version compiler) {
    return ReleaseNumber{compiler.minor, compiler.patch};
}

std::string release_text(Version compiler) {
    return display_msrv(Msrv{compiler.minor, compiler.patch});
}

// The newest stable release on `day`.
std::uint16_t newest_on(Date day) {
    // The nightly of a day already builds a later release than the stable one, so the search
    // starts there and walks down to the first release whose day has come. It ends at 0 even for
    // days before 1.0.
    std::uint16_t minor = schedule::release_of_nightly(day);
    while (minor > 0 && day < release_day(minor)) --minor;
    return minor;
}

// The day the beta of 1.`minor` comes out: the day the release before it does.
Date beta_release_day(std::uint16_t minor) {
    // 1.0 has no release before it, so its own day stands in; subtracting from 0 would wrap to
    // 65535.
    return release_day(minor == 0 ? 0 : static_cast<std::uint16_t>(minor - 1));
}

// A beta of 1.`minor` that rustup's dated beta channel holds: a week after
// it comes out, when that release's beta has surely taken over.
Date beta_day(std::uint16_t minor) {
    return days_after(beta_release_day(minor), 7);
}

// The oldest compiler of each channel in one class.
struct Members {
    std::optional<Version> stable, beta, nightly, dev;
};

// The order of channels in every listing. It also settles which toolchain is named when two of
// them ship on the same day.
int channel_rank(Version compiler) {
    switch (compiler.channel.kind()) {
        case Channel::Kind::Stable: return 0;
        case Channel::Kind::Beta: return 1;
        case Channel::Kind::Nightly: return 2;
        case Channel::Kind::Dev: return 3;
    }
    return 3;
}

// Oldest first within a channel.
bool listed_before(Version a, Version b) {
    if (channel_rank(a) != channel_rank(b)) return channel_rank(a) < channel_rank(b);
    // Nightlies of one release share the same minor and patch, so only their dates can order them.
    if (a.channel.kind() == Channel::Kind::Nightly) return a.channel.date() < b.channel.date();
    return release_of(a) < release_of(b);
}

}  // namespace

std::string shown_day(Date day) {
    Text text;
    display(day, text);
    return std::string(text.str().data(), text.str().size());
}

Date release_day(std::uint16_t minor) {
    // 1.0 came out on a Friday; from then on, a release ships on the
    // Thursday twelve weeks and two days after its first nightly.
    if (minor == 0) return Date{2015, 5, 15};
    // Twelve weeks and two days are 12 * 7 + 2 = 86 days.
    return days_after(schedule::first_nightly(minor), 86);
}

Today today_at(Date day) {
    // `true` lets classes use the undated names `stable` and `beta`, which move with the real
    // date.
    return Today{day, newest_on(day), true};
}

Today until(std::uint16_t newest) {
    // The release day also bounds the nightlies: classes counts one as released only if it is
    // dated on or before this day.
    return Today{release_day(newest), newest, false};
}

bool operator==(const Decisions& a, const Decisions& b) {
    // newest_stable takes part, so the newest stable release never shares a class with an older
    // compiler, even if all gates come out alike.
    return a.newest_stable == b.newest_stable && a.builds == b.builds && a.effects == b.effects;
}

// Flattens the gates of all packages into two parallel lists, selector_ and enclosing_, in package
// order; decide walks them in the same order. `packages` is kept by reference and must outlive the
// Decider.
Decider::Decider(const std::vector<PackageGates>& packages, const Today& today) : packages_(packages), today_(today) {
    std::map<const Expr*, std::size_t> index;
    // Selectors are told apart by address, not by content; read_gates makes gates with the same
    // text share one Expr. The size passed to emplace is taken before the push, so it is the index
    // the new selector is about to get.
    auto index_of = [&](const Expr* selector) {
        auto [at, added] = index.emplace(selector, distinct_.size());
        if (added) distinct_.push_back(selector);
        return at->second;
    };
    for (const PackageGates& package : packages)
        for (const Gate& gate : package.gates) {
            selector_.push_back(index_of(gate.selector));
            // Added even for a gate with nothing around it, to keep enclosing_ in step with
            // selector_.
            enclosing_.emplace_back();
            for (const Expr* outer : gate.enclosing) enclosing_.back().push_back(index_of(outer));
        }
}

// Evaluates the distinct selectors first and then only looks results up, so a selector shared by
// many gates costs one evaluation per call.
Decisions Decider::decide(Version compiler) const {
    std::vector<char> holds(distinct_.size());
    for (std::size_t i = 0; i < distinct_.size(); ++i) holds[i] = distinct_[i]->eval(compiler);
    Decisions decisions;
    // The patch is left out on purpose: with 95 as the newest, 1.95.0 and 1.95.1 both count.
    // Betas, nightlies and dev builds of that minor do not.
    decisions.newest_stable = compiler.channel.kind() == Channel::Kind::Stable && compiler.minor == today_.newest;
    // Runs on across the packages and is not reset, because selector_ and enclosing_ are flat
    // lists over all of them.
    std::size_t gate = 0;
    for (const PackageGates& package : packages_) {
        // With a minimum of 1.70.1, 1.70.0 does not build the package and 1.70.1 does. The channel
        // plays no part.
        bool builds = !(release_of(compiler) < ReleaseNumber{package.minimum.minor, package.minimum.patch});
        decisions.builds.push_back(builds);
        for (std::size_t end = gate + package.gates.size(); gate < end; ++gate) {
            // The entries of enclosing_ index `holds`, that is, distinct selectors rather than
            // gates. For a gate with nothing around it all_of is true, and only the package's
            // minimum decides.
            bool built = builds && std::all_of(enclosing_[gate].begin(), enclosing_[gate].end(),
                                               [&](std::size_t outer) { return holds[outer] != 0; });
            decisions.effects.push_back(!built                   ? Effect::NotBuilt
                                        : holds[selector_[gate]] ? Effect::Holds
                                                                 : Effect::DoesNot);
        }
    }
    return decisions;
}

// Collects the points where a decision can change, takes one compiler per channel from each run
// between them, groups these by their Decisions and names a toolchain for each group. Without
// packages there is no lowest minimum, so the result is empty.
std::vector<Class> classes(const std::vector<PackageGates>& packages, const Today& today) {
    if (packages.empty()) return {};
    ReleaseNumber floor{packages[0].minimum.minor, packages[0].minimum.patch};
    std::vector<const Expr*> selectors;
    for (const PackageGates& package : packages) {
        ReleaseNumber minimum{package.minimum.minor, package.minimum.patch};
        if (minimum < floor) floor = minimum;
        for (const Gate& gate : package.gates) {
            selectors.push_back(gate.selector);
            // The selectors around a gate matter as well: where one of them changes, the gate
            // inside switches between built and not built.
            selectors.insert(selectors.end(), gate.enclosing.begin(), gate.enclosing.end());
        }
    }
    msrv::Runs runs = msrv::runs(selectors.data(), selectors.size(), floor);
    // As ordered keys: the core's types swap by its own `swap`, which
    // std::sort cannot tell from the standard one.
    std::vector<std::uint32_t> release_keys, day_keys;
    auto add_day = [&](Date day) {
        // Year, month and day are packed from high to low bits, so that numeric order is calendar
        // order.
        day_keys.push_back(static_cast<std::uint32_t>(day.year) << 16 | static_cast<std::uint32_t>(day.month) << 8 |
                           day.day);
    };
    auto add_release = [&](ReleaseNumber release) {
        // The minor takes the high 16 bits and the patch the low ones: 1.70.1 becomes 70 * 65536 +
        // 1 = 4587521, right after 1.70.0 and before 1.71.0.
        release_keys.push_back(static_cast<std::uint32_t>(release.minor) << 16 | release.patch);
    };
    for (ReleaseNumber release : runs.releases) add_release(release);
    for (Date day : runs.days) add_day(day);
    // The minimums and the newest stable release cut the runs too; a
    // release starts a run of nightlies at the first nightly at or above it.
    auto cut_at = [&](ReleaseNumber release) {
        // Package minimums are never below the floor, but the newest stable release can be, for
        // instance with an old `--until`. Compilers down there build nothing and must not form a
        // class.
        if (release < floor) return;
        add_release(release);
        // Nightlies have patch 0, so those of 1.70 are below 1.70.1 and the first at or above it
        // belongs to 1.71. The sum is kept in a wider type because 65535 + 1 would wrap to 0 in 16
        // bits.
        unsigned minor = release.minor + (release.patch != 0 ? 1u : 0u);
        if (minor <= 0xFFFF) add_day(schedule::first_nightly(static_cast<std::uint16_t>(minor)));
    };
    for (const PackageGates& package : packages) cut_at(ReleaseNumber{package.minimum.minor, package.minimum.patch});
    cut_at(ReleaseNumber{today.newest, 0});
    // The cut at the next release ends the run of the newest one. Without it, later releases would
    // be taken to decide as the newest stable does, though newest_stable is false for them.
    if (today.newest < 0xFFFF) cut_at(ReleaseNumber{static_cast<std::uint16_t>(today.newest + 1), 0});
    for (std::vector<std::uint32_t>* keys : {&release_keys, &day_keys}) {
        // std::unique drops only neighbouring duplicates, so the keys must be sorted first. The
        // sorted order also gives the oldest-first order that picking class members relies on.
        std::sort(keys->begin(), keys->end());
        keys->erase(std::unique(keys->begin(), keys->end()), keys->end());
    }
    std::vector<ReleaseNumber> releases;
    for (std::uint32_t key : release_keys)
        releases.push_back(ReleaseNumber{static_cast<std::uint16_t>(key >> 16), static_cast<std::uint16_t>(key)});
    std::vector<Date> days;
    for (std::uint32_t key : day_keys)
        days.push_back(Date{static_cast<std::uint16_t>(key >> 16), static_cast<std::uint8_t>(key >> 8),
                            static_cast<std::uint8_t>(key)});

    // One compiler of every run, channel by channel, oldest first.
    std::vector<Version> compilers;
    for (ReleaseNumber release : releases)
        compilers.push_back(Version{release.minor, release.patch, Channel::stable()});
    // Betas are x.y.0: the first at or after the run's start, which may lie
    // in a later run, a real beta all the same.
    for (ReleaseNumber release : releases) {
        // A run that starts at 1.70.0 gives the beta of 1.70; one that starts at 1.70.1 gives the
        // beta of 1.71. After minor 65535 there is no next one, so that run gets no beta.
        if (release.patch == 0)
            compilers.push_back(Version{release.minor, 0, Channel::beta()});
        else if (release.minor != 0xFFFF)
            compilers.push_back(Version{static_cast<std::uint16_t>(release.minor + 1), 0, Channel::beta()});
    }
    // With a floor of 1.70.1 the nightlies of 1.70 are too old, so the first minor to keep is 71.
    std::uint16_t first_nightly_minor = static_cast<std::uint16_t>(floor.minor + (floor.patch != 0 ? 1 : 0));
    for (Date day : days) {
        std::uint16_t minor = schedule::release_of_nightly(day);
        // A day can come from a point that a selector names below the floor; such nightlies are
        // left out here.
        if (minor >= first_nightly_minor) compilers.push_back(Version{minor, 0, Channel::nightly(day)});
    }
    for (ReleaseNumber release : releases) compilers.push_back(Version{release.minor, release.patch, Channel::dev()});

    Decider decider(packages, today);
    std::vector<Decisions> found;
    std::vector<Members> members;
    std::map<std::string, std::size_t> class_of;  // by the decisions, a byte each
    for (Version compiler : compilers) {
        Decisions decisions = decider.decide(compiler);
        // The key is one character each for newest_stable, the packages and the gates. The newest
        // stable release, building one package whose first gate holds and second does not, gives
        // "1101". The lengths are the same for all compilers of a call, so equal keys mean equal
        // decisions.
        std::string key(1, decisions.newest_stable ? '1' : '0');
        for (bool builds : decisions.builds) key.push_back(builds ? '1' : '0');
        for (Effect effect : decisions.effects) key.push_back(static_cast<char>('0' + static_cast<int>(effect)));
        // A new key gets the index that its entry in `found` and `members` is about to take; the
        // two vectors must grow together.
        auto [at, added] = class_of.emplace(std::move(key), found.size());
        if (added) {
            found.push_back(std::move(decisions));
            members.emplace_back();
        }
        Members& of = members[at->second];
        std::optional<Version>& oldest = compiler.channel.kind() == Channel::Kind::Stable    ? of.stable
                                         : compiler.channel.kind() == Channel::Kind::Beta    ? of.beta
                                         : compiler.channel.kind() == Channel::Kind::Nightly ? of.nightly
                                                                                             : of.dev;
        // The compilers come oldest first within each channel, so the first one seen is the oldest
        // and later ones must not replace it.
        if (!oldest) oldest = compiler;
    }

    std::vector<Class> out;
    for (std::size_t c = 0; c < found.size(); ++c) {
        const Members& of = members[c];
        Class cls;
        cls.decisions = std::move(found[c]);
        cls.released = true;
        // The branches go from the preferred channel to the least preferred: a class that a
        // released stable reaches is never named by a beta or nightly, even if those are members
        // too.
        if (of.stable && of.stable->minor <= today.newest) {
            // `stable` installs the newest release's last patch.
            Version last{today.newest, 0xFFFF, Channel::stable()};
            // If a selector tells 1.95.0 from 1.95.1, the last patch decides differently from
            // 1.95.0. That class is then named `1.95.0`, and `stable` goes to the class that the
            // last patch falls into. The patch 0xFFFF stands above any real one.
            bool is_stable = today.current && of.stable->minor == today.newest && decider.decide(last) == cls.decisions;
            // The version remains the oldest member even when the name is `stable`, so the text
            // output can show both.
            cls.toolchain = Toolchain{is_stable ? "stable" : release_text(*of.stable), *of.stable};
        } else if (of.beta && of.beta->minor <= today.newest + 1) {
            // With 95 as the newest stable, the beta of 1.96 is the current one. Older betas need
            // a dated name, and so does this one when the day comes from `--until`.
            bool current = today.current && of.beta->minor == today.newest + 1;
            cls.toolchain = Toolchain{current ? "beta" : "beta-" + shown_day(beta_day(of.beta->minor)), *of.beta};
        } else if (of.nightly && !(today.day < of.nightly->channel.date())) {
            cls.toolchain = Toolchain{"nightly-" + shown_day(of.nightly->channel.date()), *of.nightly};
        } else {
            // No member is out yet, so the candidates of the three scheduled channels are compared
            // by the day they are due.
            cls.released = false;
            // The first of them to ship, by the schedule.
            std::vector<std::pair<Date, Toolchain>> due;
            if (of.stable)
                due.emplace_back(release_day(of.stable->minor), Toolchain{release_text(*of.stable), *of.stable});
            if (of.beta)
                due.emplace_back(beta_release_day(of.beta->minor),
                                 Toolchain{release_text(*of.beta) + "-beta", *of.beta});
            if (of.nightly)
                due.emplace_back(of.nightly->channel.date(),
                                 Toolchain{"nightly-" + shown_day(of.nightly->channel.date()), *of.nightly});
            auto first = std::min_element(due.begin(), due.end(), [](const auto& a, const auto& b) {
                // Ties are common: the stable 1.96.0 and the beta of 1.97 are due on the same day.
                // listed_before then prefers the stable one.
                return a.first < b.first || (!(b.first < a.first) && listed_before(a.second.version, b.second.version));
            });
            if (first != due.end()) {
                cls.ships = first->first;
                cls.toolchain = first->second;
            } else {
                // A class exists only because some compiler was put into it, so with the other
                // three empty `dev` must be set.
                cls.toolchain = Toolchain{release_text(*of.dev) + "-dev", *of.dev};
            }
        }
        out.push_back(std::move(cls));
    }
    // Classes with a ship date come before those reached by dev builds only. Two without a date
    // compare as equal, and the stable sort keeps the order in which they were found.
    std::stable_sort(out.begin(), out.end(), [](const Class& a, const Class& b) {
        if (a.released != b.released) return a.released;
        if (a.released) return listed_before(a.toolchain.version, b.toolchain.version);
        if (a.ships.has_value() != b.ships.has_value()) return a.ships.has_value();
        return a.ships && *a.ships < *b.ships;
    });
    return out;
}

// Tries the moving names first, then the dated ones, then a plain release number and last a beta
// version. A name that fits none gives nothing, which run_matrix turns into a usage error.
std::optional<Version> toolchain_version(std::string_view name, const Today& today) {
    auto dated = [&](std::string_view channel, Date& day) {
        // The 11 are the dash and the ten characters of YYYY-MM-DD: `nightly-2024-11-20` has 7 +
        // 11 = 18. Comparing the length first also keeps the index of the dash within the name.
        if (name.size() != channel.size() + 11 || name.substr(0, channel.size()) != channel ||
            name[channel.size()] != '-')
            return false;
        std::string_view rest = name.substr(channel.size() + 1);
        return version::reading::read_date(Str(rest.data(), rest.size()), day);
    };
    auto nightly_of = [](Date day) { return Version{schedule::release_of_nightly(day), 0, Channel::nightly(day)}; };
    auto beta_after = [](std::uint16_t newest) {
        // Stays at 65535 instead of wrapping round to the beta of 1.0.
        return Version{static_cast<std::uint16_t>(newest == 0xFFFF ? newest : newest + 1), 0, Channel::beta()};
    };
    Date day{0, 0, 0};
    // `stable` installs the newest release's last patch.
    if (name == "stable") return Version{today.newest, 0xFFFF, Channel::stable()};
    if (name == "beta") return beta_after(today.newest);
    if (name == "nightly") return nightly_of(today.day);
    // The newest release is worked out for the date in the name, not for `today`, so `stable-DATE`
    // can mean an older release than `stable`.
    if (dated("stable", day)) return Version{newest_on(day), 0xFFFF, Channel::stable()};
    if (dated("beta", day)) return beta_after(newest_on(day));
    if (dated("nightly", day)) return nightly_of(day);
    if (std::optional<Msrv> release = parse_msrv(name))
        return Version{release->minor, release->patch, Channel::stable()};
    version::ReadResult read = version::read_rustc(Str(name.data(), name.size()));
    // read_rustc may accept other channels too, but only a beta is taken from it. Nightlies have
    // to be given by date.
    if (read.ok && read.version.channel.kind() == Channel::Kind::Beta) return read.version;
    return std::nullopt;
}

std::string version_text(Version compiler) {
    switch (compiler.channel.kind()) {
        case Channel::Kind::Stable: return release_text(compiler);
        case Channel::Kind::Beta: return release_text(compiler) + "-beta";
        case Channel::Kind::Nightly:
            // The version holds the toolchain's date, while the version line shows the commit's,
            // one day earlier. The zeros fill the place of a commit hash, which is not known here.
            return "rustc " + release_text(compiler) + "-nightly (000000000 " +
                   shown_day(day_before(compiler.channel.date())) + ")";
        case Channel::Kind::Dev: return release_text(compiler) + "-dev";
    }
    return release_text(compiler);
}

}  // namespace matrix

namespace {

using matrix::Class;
using matrix::Effect;

// A gate as the output lists it.
struct Listed {
    // Index into Read::packages, and likewise into the PackageGates that run_matrix builds from
    // them.
    std::size_t package;
    std::string path;
    std::size_t line;
    std::string selector;
    matrix::Gate gate;
};

// Every gate of the selected packages, in order of package, file and place.
struct Read {
    std::vector<JudgedPackage> packages;
    // A deque, because push_back leaves its elements where they are. In a vector, growth would
    // move them and break the pointers in by_text and in the gates.
    std::deque<Expr> selectors;                  // what the gates point into
    std::map<std::string, const Expr*> by_text;  // one selector for the gates of one text
    std::vector<Listed> gates;
    std::size_t malformed = 0;  // or where the compiler rejects them: a field, `#[toolgate::sicne]`
    std::string warnings;       // about the command line: excludes that skip nothing
};

// Fills `read` through a callback that read_uses gets, and sorts the gates at the end. Returns an
// Outcome only on failure.
std::optional<Outcome> read_gates(const AuditOptions& selection, Read& read) {
    std::mutex lock;
    auto visit = [&](const FileUses& file) {
        SourceFile source(file.path, std::string(file.text));
        std::vector<std::optional<UseSelector>> selectors(file.uses.size());
        for (std::size_t i = 0; i < file.uses.size(); ++i)
            selectors[i] = use_selector(file.uses[i], file.lexed, file.text);
        // Reading the selectors above touches only local data and runs without the lock; from here
        // on the shared `read` is changed, which must happen one file at a time.
        std::lock_guard<std::mutex> hold(lock);
        // Parallel to file.uses, with null for a use without a selector, so that the `enclosing`
        // indices can be looked up directly.
        std::vector<const Expr*> at(file.uses.size(), nullptr);
        for (std::size_t i = 0; i < file.uses.size(); ++i) {
            if (selectors[i]) {
                // The map copies the text as its key, since the use's own copy is still needed for
                // the listing. The null is filled in at once when the text is new; otherwise the
                // Expr already stored is shared.
                auto [shared, added] = read.by_text.emplace(selectors[i]->text, nullptr);
                if (added) {
                    read.selectors.push_back(std::move(selectors[i]->selector));
                    shared->second = &read.selectors.back();
                }
                at[i] = shared->second;
            } else if (!file.uses[i].templated) {
                ++read.malformed;
            }
        }
        // A second pass, because an enclosing use is looked up in `at` by index and its entry must
        // be filled by then.
        for (std::size_t i = 0; i < file.uses.size(); ++i) {
            if (!at[i]) continue;
            matrix::Gate gate{at[i], {}};
            for (std::size_t outer : file.uses[i].enclosing)
                if (at[outer]) gate.enclosing.push_back(at[outer]);
            read.gates.push_back(Listed{file.package, file.path, source.position(file.uses[i].invocation.begin).line,
                                        std::move(selectors[i]->text), std::move(gate)});
        }
    };
    if (std::optional<Outcome> failed = read_uses(selection, read.packages, read.warnings, visit)) return failed;
    // Brings the gates into an order that does not depend on when each file was visited. Decider
    // numbers them package by package, so this sort is also what makes effects[i] belong to
    // gates[i]. Gates on one line keep their order of use.
    std::stable_sort(read.gates.begin(), read.gates.end(), [](const Listed& a, const Listed& b) {
        return std::tie(a.package, a.path, a.line) < std::tie(b.package, b.path, b.line);
    });
    return std::nullopt;
}

// A value the command line holds that cannot be read, reported as the audit's bad `--msrv`.
Outcome usage_error(const std::string& message) {
    return Outcome{kExitUsage, "", "error: " + message + "\n"};
}

const char* effect_name(Effect effect) {
    return effect == Effect::Holds ? "holds" : effect == Effect::DoesNot ? "does not" : "not built";
}

// How many gates hold, do not, and are not built.
std::array<std::size_t, 3> effect_counts(const matrix::Decisions& decisions) {
    std::array<std::size_t, 3> counts{0, 0, 0};
    // The enum's values serve as indices: Holds is 0, DoesNot 1 and NotBuilt 2. Reordering Effect
    // would mix up the counts, and the callers' wording with them.
    for (Effect effect : decisions.effects) ++counts[static_cast<std::size_t>(effect)];
    return counts;
}

// "12 gates: 7 hold, 4 do not, 1 not built"
std::string counted(const matrix::Decisions& decisions) {
    std::array<std::size_t, 3> counts = effect_counts(decisions);
    std::size_t all = decisions.effects.size();
    std::string text = std::to_string(all) + (all == 1 ? " gate" : " gates");
    if (all == 0) return text;
    text += ": " + std::to_string(counts[0]) + (counts[0] == 1 ? " holds, " : " hold, ") + std::to_string(counts[1]) +
            (counts[1] == 1 ? " does not" : " do not");
    // The part about gates not built appears only when there are some, so "2 gates: 1 holds, 1
    // does not" is complete.
    if (counts[2] != 0) text += ", " + std::to_string(counts[2]) + " not built";
    return text;
}

// `stable (1.95.0)`: the name, and the compiler where the name does not say it.
std::string named(const matrix::Toolchain& toolchain) {
    std::string text = matrix::version_text(toolchain.version);
    // `1.70.0` already says its version and a nightly's name holds its date, so these stand alone;
    // `beta` becomes `beta (1.96.0-beta)`.
    if (toolchain.version.channel.kind() == Channel::Kind::Nightly || text == toolchain.name) return toolchain.name;
    return toolchain.name + " (" + text + ")";
}

void list_gates(std::string& out, const Read& read, const matrix::Decisions& decisions) {
    for (std::size_t i = 0; i < read.gates.size(); ++i) {
        const Listed& gate = read.gates[i];
        char effect[16];
        // Pads to ten columns so that the paths line up. The longest name, "not built", has nine
        // characters, so the padded text and its terminator fit into 16 bytes.
        std::snprintf(effect, sizeof effect, "%-10s", effect_name(decisions.effects[i]));
        out += std::string("    ") + effect + " " + gate.path + ":" + std::to_string(gate.line) + "  " + gate.selector +
               "\n";
    }
}

// Writes one object on a line of its own, with the gates listed in the same order as the effects.
void append_class_json(std::string& out, const char* reason, const Class& cls, const Read& read) {
    out += "{\"reason\":";
    json::append_string(out, reason);
    out += ",\"toolchain\":";
    json::append_string(out, cls.toolchain.name);
    out += ",\"version\":";
    json::append_string(out, matrix::version_text(cls.toolchain.version));
    // `ships` is present only for unreleased classes; null there means that only dev builds reach
    // the class.
    if (!cls.released) {
        out += ",\"ships\":";
        if (cls.ships)
            json::append_string(out, matrix::shown_day(*cls.ships));
        else
            out += "null";
    }
    std::array<std::size_t, 3> counts = effect_counts(cls.decisions);
    out += ",\"holds\":" + std::to_string(counts[0]) + ",\"does_not\":" + std::to_string(counts[1]) +
           ",\"not_built\":" + std::to_string(counts[2]) + ",\"gates\":[";
    for (std::size_t i = 0; i < read.gates.size(); ++i) {
        const Listed& gate = read.gates[i];
        out += i == 0 ? "{\"file\":" : ",{\"file\":";
        json::append_string(out, gate.path);
        out += ",\"line\":" + std::to_string(gate.line) + ",\"selector\":";
        json::append_string(out, gate.selector);
        out += ",\"effect\":";
        json::append_string(out, effect_name(cls.decisions.effects[i]));
        out += "}";
    }
    out += "]}\n";
}

}  // namespace

// Settles the schedule first, then reads the gates and computes the classes, and then takes one of
// three ways: the GitHub list, the check of given toolchains, or the plain listing. Bad input ends
// the run early with a usage error.
Outcome run_matrix(const MatrixOptions& options, bool color) {
    matrix::Today today{};
    // `--until` goes before the clock, so a run with it does not depend on the current date.
    if (options.until) {
        std::optional<Msrv> newest = parse_msrv(*options.until);
        if (!newest) return usage_error("`--until " + *options.until + "` is not a release number like 1.80");
        // Only the minor counts: `--until 1.80.1` has the same effect as `--until 1.80`.
        today = matrix::until(newest->minor);
    } else if (Option<Date> day = time::try_today()) {
        today = matrix::today_at(*day);
    } else {
        return usage_error("cannot tell today's date, so not the newest stable release: give it with --until");
    }
    Read read;
    if (std::optional<Outcome> failed = read_gates(options.selection, read)) return *failed;
    std::vector<matrix::PackageGates> packages;
    // Packages without gates get an entry too. This keeps the indices equal to those in
    // read.packages, and their minimums still count as cuts.
    for (const JudgedPackage& package : read.packages) packages.push_back(matrix::PackageGates{package.minimum, {}});
    // Appending in the sorted order keeps each package's gates in the sequence that the output
    // walks through.
    for (const Listed& gate : read.gates) packages[gate.package].gates.push_back(gate.gate);
    std::vector<Class> classes = matrix::classes(packages, today);

    Outcome outcome;
    outcome.err = read.warnings;
    bool json = options.selection.format == MessageFormat::Json;
    // Returns on its own, before `--check`, the other formats and the summary. Classes that no
    // released compiler reaches are left out, as a CI job could not install them.
    if (options.github) {
        outcome.out = "{\"toolchain\":[";
        bool first = true;
        for (const Class& cls : classes) {
            if (!cls.released) continue;
            if (!first) outcome.out += ",";
            first = false;
            json::append_string(outcome.out, cls.toolchain.name);
        }
        outcome.out += "]}\n";
        return outcome;
    }

    bool failed = false;
    if (!options.check.empty()) {
        std::vector<std::string> given;
        for (const std::string& value : options.check) {
            // A value is taken as the list itself unless it names a regular file, whose content
            // then replaces it. The error code keeps is_regular_file from throwing on a value that
            // is no usable path.
            std::string text = value;
            std::error_code ec;
            if (std::filesystem::is_regular_file(value, ec) && !read_file(value, text))
                return usage_error("cannot read " + value);
            // Turning white space into commas lets one loop split both command-line lists and
            // files with a name per line.
            for (char& c : text)
                if (c == '\n' || c == '\r' || c == ' ' || c == '\t') c = ',';
            for (std::size_t begin = 0; begin <= text.size();) {
                std::size_t comma = std::min(text.find(',', begin), text.size());
                // Empty pieces are skipped: "1.70.0, stable" has become "1.70.0,,stable" and gives
                // two names. After the last piece `begin` is one past the size, which ends the
                // loop.
                if (comma > begin) given.push_back(text.substr(begin, comma - begin));
                begin = comma + 1;
            }
        }
        // For each class, the first given toolchain that builds it. A later one of the same class
        // is redundant, and an entry still empty at the end marks a class nobody builds.
        std::vector<std::optional<std::string>> built_by(classes.size());
        matrix::Decider decider(packages, today);
        for (const std::string& name : given) {
            std::optional<Version> compiler = matrix::toolchain_version(name, today);
            if (!compiler)
                return usage_error("`" + name +
                                   "` is not a toolchain rustup names: `1.70.0`, `stable`, `beta`, "
                                   "`nightly`, `nightly-2024-11-20`");
            matrix::Decisions decisions = decider.decide(*compiler);
            std::string message;
            std::optional<std::string> same_as;  // the toolchain given before that builds the same
            // Such a compiler lies below the floor that classes starts from, so it is reported
            // here instead of being searched for.
            if (std::none_of(decisions.builds.begin(), decisions.builds.end(), [](bool b) { return b; })) {
                message = "`" + name + "` is redundant: it is older than every minimum supported release";
            } else {
                std::size_t c = 0;
                while (c < classes.size() && !(classes[c].decisions == decisions)) ++c;
                if (c < classes.size() && built_by[c]) {
                    same_as = built_by[c];
                    message = "`" + name + "` is redundant: it decides every gate as `" + *same_as + "` does";
                } else if (c < classes.size()) {
                    built_by[c] = name;
                }
            }
            if (message.empty()) continue;
            if (json) {
                outcome.out += "{\"reason\":\"toolgate-matrix-redundant\",\"toolchain\":";
                json::append_string(outcome.out, name);
                outcome.out += ",\"same_as\":";
                // Null tells that the toolchain is older than all the minimums and does not double
                // another one.
                if (same_as)
                    json::append_string(outcome.out, *same_as);
                else
                    outcome.out += "null";
                outcome.out += "}\n";
            } else {
                render_without_span(outcome.err, Severity::Warning, message, {}, color);
            }
        }
        for (std::size_t c = 0; c < classes.size(); ++c) {
            const Class& cls = classes[c];
            // Unreleased classes are not demanded, since no toolchain for them can be installed
            // yet.
            if (!cls.released || built_by[c]) continue;
            failed = true;
            if (json) {
                append_class_json(outcome.out, "toolgate-matrix-unbuilt", cls, read);
                continue;
            }
            std::vector<std::string> notes{"note: it decides " + counted(cls.decisions),
                                           "help: add `" + cls.toolchain.name + "` to the toolchains"};
            if (options.verbose) {
                std::string gates;
                list_gates(gates, read, cls.decisions);
                // Inserted after the first note, so that the help line remains last.
                notes.insert(notes.begin() + 1, "note: the gates there:\n" + gates);
            }
            render_without_span(outcome.err, Severity::Error,
                                "no toolchain given builds the class of `" + cls.toolchain.name + "`", notes, color);
        }
    } else if (json) {
        for (const Class& cls : classes)
            append_class_json(outcome.out, cls.released ? "toolgate-matrix" : "toolgate-matrix-unreleased", cls, read);
    } else {
        // The heads are built before anything is printed, because the counts are aligned to the
        // longest one, with two spaces after it.
        std::vector<std::string> heads;
        std::size_t width = 0;
        for (const Class& cls : classes) {
            heads.push_back(cls.released ? named(cls.toolchain)
                            : cls.ships
                                ? "not yet released: " + named(cls.toolchain) + ", due " + matrix::shown_day(*cls.ships)
                                : "dev builds only: " + named(cls.toolchain));
            width = std::max(width, heads.back().size());
        }
        for (std::size_t c = 0; c < classes.size(); ++c) {
            outcome.out += heads[c] + std::string(width + 2 - heads[c].size(), ' ') + counted(classes[c].decisions) +
                           "\n";
            if (options.verbose) list_gates(outcome.out, read, classes[c].decisions);
        }
    }
    // Comes after all other JSON lines, as it reports whether the whole run succeeded.
    if (json) append_build_finished(outcome.out, !failed);
    // The summary goes to the error stream, so the listing on standard output can be piped by
    // itself.
    if (!json && !options.selection.quiet) {
        std::map<std::size_t, std::set<std::string>> files;
        std::map<std::size_t, std::size_t> gates;
        for (const Listed& gate : read.gates) {
            files[gate.package].insert(gate.path);
            ++gates[gate.package];
        }
        for (std::size_t p = 0; p < read.packages.size(); ++p) {
            const JudgedPackage& package = read.packages[p];
            // operator[] makes an empty entry for a package without gates, so it is shown with
            // zero gates in zero files.
            std::size_t count = gates[p], in = files[p].size();
            outcome.err += "matrix: " +
                           (package.package.manifest_path.empty() ? std::string("no package")
                                                                  : "`" + package.package.name + "`") +
                           ": " + std::to_string(count) + (count == 1 ? " gate in " : " gates in ") +
                           std::to_string(in) + (in == 1 ? " file (" : " files (") + package.origin + ")\n";
        }
        std::size_t listed = static_cast<std::size_t>(
            std::count_if(classes.begin(), classes.end(), [](const Class& cls) { return cls.released; }));
        outcome.err += "matrix: " + std::to_string(listed) + (listed == 1 ? " toolchain" : " toolchains") +
                       (options.check.empty() ? "" : " needed") + " (newest stable release 1." +
                       std::to_string(today.newest) + ".0, " +
                       (today.current ? "by the release schedule on " + matrix::shown_day(today.day)
                                      : std::string("from --until")) +
                       ")\n";
        if (read.malformed != 0)
            outcome.err += "matrix: " + std::to_string(read.malformed) + (read.malformed == 1 ? " gate" : " gates") +
                           " left out, malformed or where the compiler rejects a gate (`toolgate audit` reports "
                           "them)\n";
    }
    // Only a released class that no given toolchain builds sets `failed`; redundant toolchains are
    // warnings and leave the status alone.
    outcome.status = failed ? kExitErrors : kExitOk;
    return outcome;
}

}  // namespace toolgate::cli
