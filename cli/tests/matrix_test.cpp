/*
 * Tests how compilers are grouped into classes that decide a crate's gates alike, and which
 * toolchain stands for each class. The first tests settle the ground: the release calendar, the
 * meaning of toolchain names, and what `Decider` says of each gate on one compiler. `classes` is
 * then compared with `Decider` over a long list of compilers and random gates, and the last tests
 * run the `matrix` command on small crates. Where a result depends on the calendar, the day or the
 * newest release is passed in, so the expected lists do not change as releases ship.
 */
#include "matrix.hpp"

#include <gtest/gtest.h>

#include "../../core/tests/random_selector.hpp"
#include "json.hpp"
#include "support.hpp"
#include "version/schedule.hpp"

namespace toolgate::cli {
namespace {

using namespace testing;
using namespace matrix;
using toolgate::testing::RandomSelector;

std::string version_of(const Toolchain& toolchain) {
    return version_text(toolchain.version);
}

bool same_compiler(Version a, Version b) {
    return a.minor == b.minor && a.patch == b.patch && a.channel == b.channel;
}

// Releases are six weeks apart: ten of them after 1.85 make 420 days, from 2025-02-20 to
// 2026-04-16. A release counts as the newest from its own day on, and `until` puts the day on that
// release's day without calling it current.
TEST(Matrix, ScheduleDays) {
    EXPECT_EQ(shown_day(release_day(85)), "2025-02-20");
    EXPECT_EQ(shown_day(release_day(95)), "2026-04-16");
    EXPECT_EQ(today_at(Date{2026, 4, 15}).newest, 94);
    EXPECT_EQ(today_at(Date{2026, 4, 16}).newest, 95);
    Today then = until(95);
    EXPECT_EQ(shown_day(then.day), "2026-04-16");
    EXPECT_FALSE(then.current);
}

TEST(Matrix, ToolchainNames) {
    Today today = today_at(Date{2026, 5, 1});  // 1.95 is stable, 1.96 beta, 1.97 nightly
    struct Case {
        const char* name;
        const char* compiler;  // as version_text shows it; "" for no toolchain
    };
    // A nightly toolchain carries the compiler of the day before, so `nightly-2025-01-01` reports
    // 2024-12-31 and plain `nightly` on 1 May reports 30 April. A dated `stable` turns over on the
    // release day itself: 1.84 on 2025-02-19, 1.85 a day later. The last three rows have a
    // thirteenth month, a nightly without a date and an unknown word.
    const Case cases[] = {
        {"1.70", "1.70.0"},
        {"1.70.1", "1.70.1"},
        // `stable` is the newest release's last patch, whatever that is.
        {"stable", "1.95.65535"},
        {"beta", "1.96.0-beta"},
        {"nightly", "rustc 1.97.0-nightly (000000000 2026-04-30)"},
        {"nightly-2024-11-20", "rustc 1.84.0-nightly (000000000 2024-11-19)"},
        {"nightly-2025-01-01", "rustc 1.85.0-nightly (000000000 2024-12-31)"},
        {"stable-2025-02-19", "1.84.65535"},
        {"stable-2025-02-20", "1.85.65535"},
        {"beta-2025-02-27", "1.86.0-beta"},
        {"1.85.0-beta.3", "1.85.0-beta"},
        {"nightly-2024-13-01", ""},
        {"1.85.0-nightly", ""},
        {"latest", ""},
    };
    for (const Case& c : cases) {
        std::optional<Version> compiler = toolchain_version(c.name, today);
        // No toolchain is compared as the empty string, so refused names fit the same table.
        EXPECT_EQ(compiler ? version_text(*compiler) : "", c.compiler) << c.name;
    }
}

TEST(Matrix, DecidesGatesInsideTheirPackageAndEnclosingGates) {
    native::Host host;
    // Gates point at their selectors and do not own them, so these must outlive `packages`.
    Expr since_70 = parse_selector(host, "since(1.70)");
    Expr since_80 = parse_selector(host, "since(1.80)");
    Expr is_nightly = parse_selector(host, "nightly");
    // The first package has two gates, the second of them inside `since(1.80)`; the other package
    // starts at 1.75.2 and has one. `effects` is one flat list in this order, package after
    // package, while `builds` has one entry per package.
    std::vector<PackageGates> packages{{Msrv{63, 0}, {{&since_70, {}}, {&is_nightly, {&since_80}}}},
                                       {Msrv{75, 2}, {{&since_70, {}}}}};
    Today today = until(90);
    struct Case {
        Version compiler;
        bool newest_stable;
        std::vector<bool> builds;
        std::vector<Effect> effects;
    };
    // On 1.63.0 the first package builds and `since(1.70)` does not hold. Its `nightly` gate is
    // not built, because the gate around it fails, and the other package's gate is not built,
    // because the package needs 1.75.2. 1.75.1 misses that minimum by one patch. 1.90.3 still
    // counts as the newest stable, since only its minor release matters here, but a beta of 1.90
    // does not.
    const Case cases[] = {
        {{63, 0, Channel::stable()}, false, {true, false}, {Effect::DoesNot, Effect::NotBuilt, Effect::NotBuilt}},
        {{75, 1, Channel::stable()}, false, {true, false}, {Effect::Holds, Effect::NotBuilt, Effect::NotBuilt}},
        {{75, 2, Channel::beta()}, false, {true, true}, {Effect::Holds, Effect::NotBuilt, Effect::Holds}},
        {{80, 0, Channel::nightly(Date{2024, 5, 1})},
         false,
         {true, true},
         {Effect::Holds, Effect::Holds, Effect::Holds}},
        {{90, 3, Channel::stable()}, true, {true, true}, {Effect::Holds, Effect::DoesNot, Effect::Holds}},
        {{90, 0, Channel::beta()}, false, {true, true}, {Effect::Holds, Effect::DoesNot, Effect::Holds}},
    };
    for (const Case& c : cases) {
        Decisions decisions = Decider(packages, today).decide(c.compiler);
        EXPECT_EQ(decisions.newest_stable, c.newest_stable) << version_text(c.compiler);
        EXPECT_EQ(decisions.builds, c.builds) << version_text(c.compiler);
        EXPECT_EQ(decisions.effects, c.effects) << version_text(c.compiler);
    }
}

// The class a gate alone holds in: who builds it on 2026-12-21 (1.100 is
// the newest stable, 1.101 the current beta), or when it ships.
TEST(Matrix, NamesTheToolchainOrTheDayItShips) {
    struct Case {
        const char* selector;
        const char* toolchain;
        bool released;
        const char* ships;  // "" when released or only dev builds reach it
    };
    // With 1.100 out since 2026-11-12, 1.104 follows four releases or 168 days later, on
    // 2027-04-29. The beta of 1.102 comes with release 1.101 on 2026-12-24. A beta of the past is
    // named by a day: 2024-06-20 for 1.80. The last selector excludes stable and beta and wants a
    // date that no nightly before 1.90 reaches, so only a dev build is left and there is no day to
    // show.
    const Case cases[] = {
        {"since(1.70)", "1.70.0", true, ""},
        {"all(beta, since(1.101))", "beta", true, ""},
        {"all(beta, since(1.80), before(1.81))", "beta-2024-06-20", true, ""},
        {"all(nightly, since(2024-11-20))", "nightly-2024-11-20", true, ""},
        {"all(stable, since(1.104))", "1.104.0", false, "2027-04-29"},
        // A beta ships when the release before it does.
        {"all(beta, since(1.102))", "1.102.0-beta", false, "2026-12-24"},
        {"all(nightly, since(2030-01-01))", "nightly-2030-01-01", false, "2030-01-01"},
        {"all(not(stable), not(beta), since(2030-01-01), before(1.90))", "1.63.0-dev", false, ""},
    };
    Today today = today_at(Date{2026, 12, 21});
    for (const Case& c : cases) {
        native::Host host;
        Expr selector = parse_selector(host, c.selector);
        std::vector<PackageGates> packages{{Msrv{63, 0}, {{&selector, {}}}}};
        std::vector<Class> found = classes(packages, today);
        // The newest stable release is a class of its own even where it decides the gates as older
        // ones do. `since(1.70)` holds in both 1.70.0 and that class, so it is passed over to
        // reach the toolchain named in the table.
        auto holding = std::find_if(found.begin(), found.end(), [](const Class& cls) {
            return cls.decisions.effects[0] == Effect::Holds && !cls.decisions.newest_stable;
        });
        ASSERT_NE(holding, found.end()) << c.selector;
        EXPECT_EQ(holding->toolchain.name, c.toolchain) << c.selector;
        EXPECT_EQ(holding->released, c.released) << c.selector;
        EXPECT_EQ(holding->ships ? shown_day(*holding->ships) : "", c.ships) << c.selector;
    }
    // With the newest release set by hand, the current beta is named by its day.
    native::Host host;
    // `until(85)` is not current, so the name is a dated one, a week after 1.85 shipped, and not
    // plain `beta`.
    Expr selector = parse_selector(host, "all(beta, since(1.86))");
    std::vector<PackageGates> packages{{Msrv{83, 0}, {{&selector, {}}}}};
    std::vector<Class> found = classes(packages, until(85));
    EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                            [](const Class& cls) { return cls.toolchain.name == "beta-2025-02-27"; }));
}

// The random selectors' releases (1.30 to 1.33) moved to 1.83 to 1.86, the
// releases whose nightlies the selectors' dates (2024-11-30 to 2025-03-01)
// are, so that releases, minimums and days cut one another.
std::string near_its_days(std::string selector) {
    for (int minor = 30; minor <= 33; ++minor) {
        // Adds 53 to the minor: 1.30 becomes 1.83 and 1.33 becomes 1.86. No result is itself a
        // number still to be replaced, so nothing is moved twice.
        std::string from = "1." + std::to_string(minor), to = "1." + std::to_string(minor + 53);
        for (std::size_t at = 0; (at = selector.find(from, at)) != std::string::npos; at += to.size())
            selector.replace(at, from.size(), to);
    }
    return selector;
}

// Every compiler from 1.80 on, oldest first in each channel: each release's
// stable, its patch releases, its beta and dev builds, and the nightly of
// every day to the end of 2025, and one far later.
std::vector<Version> every_compiler() {
    std::vector<Version> compilers;
    // The order matters to the test below, which takes the first released compiler of a class as
    // its expected toolchain. Dev builds may stand before the nightlies because they never count
    // as released. Patch 65535 is the one `stable` resolves to, and betas have patch 0 only.
    for (Channel channel : {Channel::stable(), Channel::beta(), Channel::dev()})
        for (std::uint16_t minor = 80; minor <= 92; ++minor)
            for (std::uint16_t patch : {0, 1, 2, 3, 65535})
                if (patch == 0 || channel.kind() != Channel::Kind::Beta)
                    compilers.push_back(Version{minor, patch, channel});
    // The days start in 2024, when nightlies were still older than 1.80. The test skips whatever
    // lies below its minimum, so the early ones do no harm.
    std::vector<Date> days;
    for (Date d{2024, 1, 1}; d < Date{2026, 1, 1}; d = date::next_day(d)) days.push_back(d);
    days.push_back(Date{2999, 12, 31});
    for (Date d : days) compilers.push_back(Version{schedule::release_of_nightly(d), 0, Channel::nightly(d)});
    return compilers;
}

// Whether a compiler can be had on the given day: the current beta is one release ahead of the
// newest stable, and a nightly counts from its own day on. Dev builds are never released, so a
// class that only they reach has no toolchain to install.
bool released(Version compiler, const Today& today) {
    switch (compiler.channel.kind()) {
        case Channel::Kind::Stable: return compiler.minor <= today.newest;
        case Channel::Kind::Beta: return compiler.minor <= today.newest + 1;
        case Channel::Kind::Nightly: return !(today.day < compiler.channel.date());
        case Channel::Kind::Dev: return false;
    }
    return false;
}

// The classes against evaluating every gate on every compiler: the same
// decisions, one class for each; each released class built by its oldest
// released stable, else beta, else nightly, a toolchain whose name and
// version text both land in that class; the minimums and the newest stable
// release among them.
TEST(Matrix, AgreesWithEvaluatingEveryCompiler) {
    const std::vector<Version> compilers = every_compiler();
    // One package, one whose minimum has a patch number, and two packages with different minimums.
    // Each list is lowest first, because its first entry serves as the floor below.
    const std::vector<std::vector<Msrv>> minimums{{{83, 0}}, {{84, 1}}, {{83, 0}, {85, 0}}};
    // Two settings with a newest release set by hand and one real day between releases. On
    // 2025-01-15 the newest stable is 1.84, so the minimum 1.85 of the last list is not out yet.
    const Today todays[] = {until(85), today_at(Date{2025, 1, 15}), until(88)};
    RandomSelector random(32);
    for (int round = 0; round < 120; ++round) {
        native::Host host;
        std::vector<Expr> selectors;
        std::vector<std::string> texts;
        // One to five selectors, in turn by round, so each count comes up 24 times in 120 rounds.
        for (int i = 0, n = 1 + round % 5; i < n; ++i) {
            texts.push_back(near_its_days(random.make(2)));
            selectors.push_back(parse_selector(host, texts.back()));
        }
        std::string described;
        for (const std::string& text : texts) described += text + "; ";
        for (const std::vector<Msrv>& minimum : minimums) {
            // The gates dealt out to the packages; every third one inside the gate before it.
            std::vector<PackageGates> packages;
            for (Msrv m : minimum) packages.push_back(PackageGates{m, {}});
            // The gates take the addresses of elements of `selectors`. That vector is complete by
            // now, and growing it later could move the elements and leave the pointers dangling.
            for (std::size_t i = 0; i < selectors.size(); ++i) {
                Gate gate{&selectors[i], {}};
                // With at most five selectors this concerns the third alone, which gets the second
                // as its enclosing gate. With two packages the third lands in the first package
                // while the second's own gate is in the other, so an enclosing selector need not
                // be a gate of the same package.
                if (i % 3 == 2) gate.enclosing.push_back(&selectors[i - 1]);
                packages[i % packages.size()].gates.push_back(gate);
            }
            Msrv floor = minimum[0];
            for (const Today& today : todays) {
                std::vector<Class> found = classes(packages, today);
                Decider decider(packages, today);
                // `seen` marks the classes some compiler falls into, `reached` those that a
                // released compiler falls into.
                std::vector<bool> seen(found.size(), false), reached(found.size(), false);
                std::vector<std::optional<Version>> expected(found.size());
                for (Version compiler : compilers) {
                    // Below the lowest minimum no package builds, so there is nothing to decide
                    // and no class is expected.
                    if (compiler.minor < floor.minor || (compiler.minor == floor.minor && compiler.patch < floor.patch))
                        continue;
                    Decisions decisions = decider.decide(compiler);
                    std::size_t c = 0;
                    while (c < found.size() && !(found[c].decisions == decisions)) ++c;
                    // One direction of the check: every compiler from the floor on must find its
                    // class. The loop over `found` takes the other, that no class is empty or
                    // listed twice.
                    ASSERT_LT(c, found.size()) << described << "no class for " << version_text(compiler);
                    seen[c] = true;
                    if (!released(compiler, today)) continue;
                    reached[c] = true;
                    // Compilers come stable, beta, nightly, each oldest first.
                    if (!expected[c]) expected[c] = compiler;
                }
                for (std::size_t c = 0; c < found.size(); ++c) {
                    const Class& cls = found[c];
                    ASSERT_TRUE(seen[c]) << described << "no compiler for " << cls.toolchain.name;
                    for (std::size_t other = 0; other < c; ++other)
                        ASSERT_FALSE(found[other].decisions == cls.decisions) << described << cls.toolchain.name;
                    // This also makes `expected[c]` usable further down: it is set exactly when
                    // `reached[c]` is.
                    ASSERT_EQ(cls.released, reached[c]) << described << cls.toolchain.name;
                    // What follows is about a toolchain that can be installed, which an unreleased
                    // class does not have.
                    if (!cls.released) continue;
                    // `stable` and `beta` move on: only today's are named so.
                    EXPECT_TRUE(today.current || (cls.toolchain.name != "stable" && cls.toolchain.name != "beta"));
                    // The toolchain must be the first released compiler met in the class, so a
                    // stable is preferred to a beta and a beta to a nightly, and within a channel
                    // the oldest wins.
                    EXPECT_TRUE(same_compiler(cls.toolchain.version, *expected[c]))
                        << described << cls.toolchain.name << " for " << version_text(*expected[c]);
                    // The shown version goes through the reader of rustc's own version text. It
                    // has to come back as a compiler that decides the same, or else the printed
                    // version would describe another class.
                    std::string text = version_of(cls.toolchain);
                    version::ReadResult read = version::read_rustc(Str(text.data(), text.size()));
                    ASSERT_TRUE(read.ok) << text;
                    EXPECT_TRUE(decider.decide(read.version) == cls.decisions) << version_of(cls.toolchain);
                    // The name may resolve to another patch than the class's version: `stable` on
                    // 2025-01-15 means 1.84.65535. So the decisions are compared here and not the
                    // versions.
                    std::optional<Version> named = toolchain_version(cls.toolchain.name, today);
                    ASSERT_TRUE(named) << cls.toolchain.name;
                    EXPECT_TRUE(decider.decide(*named) == cls.decisions) << described << cls.toolchain.name;
                }
                auto listed = [&](Version compiler) {
                    return std::any_of(found.begin(), found.end(), [&](const Class& cls) {
                        return cls.released && same_compiler(cls.toolchain.version, compiler);
                    });
                };
                // A minimum not yet released is built by a beta or nightly.
                for (Msrv m : minimum) {
                    if (m.minor > today.newest) continue;
                    // A package starts to build at its minimum, which changes the decisions there,
                    // so that very release must be the one listed.
                    EXPECT_TRUE(listed(Version{m.minor, m.patch, Channel::stable()})) << described;
                }
                // The newest stable must be among the released classes whatever the gates say. On
                // a real day it has to carry the name `stable`; with the release set by hand any
                // name will do.
                bool newest = std::any_of(found.begin(), found.end(), [&](const Class& cls) {
                    return cls.released && cls.decisions.newest_stable &&
                           (!today.current || cls.toolchain.name == "stable");
                });
                EXPECT_TRUE(newest) << described;
            }
        }
    }
}

TEST(MatrixCommand, ReadsItsOptions) {
    std::string error;
    // Two kinds of exclusion come in side by side: `--exclude-files` takes a file pattern and ends
    // up in `excludes`, while `--exclude` takes a package and ends up in `exclude_packages`. The
    // bare `src` is a path.
    std::optional<Command> command = parse_command_line(
        {"matrix", "-p", "a", "--workspace", "--until", "1.90", "-v", "-q", "--format", "github", "--exclude-files",
         "x/**", "--exclude", "b", "src"},
        error);
    ASSERT_TRUE(command) << error;
    const MatrixOptions& matrix = std::get<MatrixOptions>(*command);
    EXPECT_EQ(matrix.selection.packages, std::vector<std::string>{"a"});
    EXPECT_TRUE(matrix.selection.workspace);
    EXPECT_EQ(matrix.selection.excludes, std::vector<std::string>{"x/**"});
    EXPECT_EQ(matrix.selection.exclude_packages, std::vector<std::string>{"b"});
    EXPECT_EQ(matrix.selection.paths, std::vector<std::string>{"src"});
    EXPECT_EQ(matrix.until, std::optional<std::string>("1.90"));
    EXPECT_TRUE(matrix.verbose && matrix.github && matrix.selection.quiet);

    // Each `--check` value is kept as given. Splitting at commas and telling a file from a list of
    // names are left to a later step.
    command = parse_command_line({"matrix", "--check", "1.63,stable", "--check", "ci/toolchains"}, error);
    ASSERT_TRUE(command) << error;
    EXPECT_EQ(std::get<MatrixOptions>(*command).check, (std::vector<std::string>{"1.63,stable", "ci/toolchains"}));

    // The whole message is compared, not a part of it. `--exclude b` is refused only for want of
    // `--workspace`, and `--until` counts as repeated even when written once with a space and once
    // with `=`.
    const std::pair<std::vector<std::string>, const char*> refused[] = {
        {{"matrix", "--format", "json"},
         "invalid value 'json' for '--format <FORMAT>'\n  [possible values: github]\n\n  tip: JSON lines are "
         "`--message-format json`"},
        {{"matrix", "--format", "github", "--check", "1.63"},
         "the argument '--format <FORMAT>' cannot be used with '--check <TOOLCHAINS>'"},
        {{"matrix", "--fix"}, "unexpected argument '--fix' found"},
        {{"matrix", "--exclude", "b"}, "--exclude can only be used together with --workspace"},
        {{"matrix", "--until", "1.80", "--until=1.90"}, "the argument '--until' cannot be used multiple times"},
    };
    for (const auto& [args, message] : refused) {
        EXPECT_FALSE(parse_command_line(args, error)) << args[1];
        EXPECT_EQ(error, message);
    }
}

// A crate with gates on three releases, a nightly date, and one gate inside another.
const std::map<std::string, std::string> kCrate{
    {"Cargo.toml", "[package]\nname = \"gated\"\nversion = \"0.1.0\"\nedition = \"2021\"\nrust-version = \"1.63\"\n"},
    {"src/lib.rs",
     "#[toolgate::since(1.70)]\npub fn a() {}\n"
     "#[toolgate::before(1.80)]\npub fn b() {}\n"
     "#[toolgate::since(1.80)]\nmod m {\n    #[toolgate::attr(nightly, allow(dead_code))]\n    fn c() {}\n}\n"
     "pub const X: bool = toolgate::cfg!(all(nightly, since(2024-11-20)));\n"},
};

TEST(MatrixCommand, ListsOneToolchainEachClass) {
    TempTree tree(kCrate);
    // Six classes: the minimum 1.63.0, a change at 1.70, two at 1.80, and the newest release. The
    // bare `nightly` gate sits inside `since(1.80)`, so nightlies begin to matter with the first
    // one of 1.80. The dated gate adds the last entry.
    Outcome github = run({"matrix", "--until", "1.90", "--format", "github"}, tree.root());
    EXPECT_EQ(github.status, 0) << github.err;
    EXPECT_EQ(github.out,
              "{\"toolchain\":[\"1.63.0\",\"1.70.0\",\"1.80.0\",\"1.90.0\",\"nightly-2024-04-30\","
              "\"nightly-2024-11-20\"]}\n");

    Outcome human = run({"matrix", "--until", "1.90", "-v"}, tree.root());
    EXPECT_EQ(human.status, 0) << human.err;
    EXPECT_NE(human.out.find("1.70.0                       5 gates: 2 hold, 2 do not, 1 not built\n"
                             "    holds      src/lib.rs:1  since(1.70)\n"
                             "    holds      src/lib.rs:3  before(1.80)\n"
                             "    does not   src/lib.rs:5  since(1.80)\n"
                             "    not built  src/lib.rs:7  nightly\n"
                             "    does not   src/lib.rs:10  all(nightly, since(2024-11-20))\n"),
              std::string::npos)
        << human.out;
    // A dev build orders after every day: it alone holds the date at 1.63.
    EXPECT_NE(human.out.find("dev builds only: 1.63.0-dev"), std::string::npos) << human.out;
    EXPECT_NE(human.err.find("matrix: `gated`: 5 gates in 1 file (minimum supported release 1.63.0"), std::string::npos)
        << human.err;

    Outcome lines = run({"matrix", "--until", "1.90", "--message-format", "json"}, tree.root());
    std::vector<std::string> reasons;
    // Takes one line at a time up to its newline, which is left out of what is parsed.
    for (std::size_t begin = 0, end; (end = lines.out.find('\n', begin)) != std::string::npos; begin = end + 1) {
        std::string error;
        std::optional<json::Value> line = json::parse(lines.out.substr(begin, end - begin), error);
        ASSERT_TRUE(line) << error;
        // A line without a toolchain gives its reason and a trailing space, hence `build-finished
        // ` in the expected list.
        reasons.push_back(line->get_string("reason").value_or("") + " " + line->get_string("toolchain").value_or(""));
        // `toolgate eval` agrees with what each toolchain's version decides.
        if (line->get_string("reason") != std::optional<std::string>("toolgate-matrix")) continue;
        for (const json::Value& gate : line->get("gates")->array) {
            std::string effect = gate.get_string("effect").value_or("");
            // `eval` is given the selector alone and knows nothing of enclosing gates, so it has
            // no answer to compare with here.
            if (effect == "not built") continue;
            Outcome eval = run({"eval", *gate.get_string("selector"), "--rustc", *line->get_string("version")});
            EXPECT_EQ(eval.out, effect == "holds" ? "true\n" : "false\n")
                << *gate.get_string("selector") << " on " << *line->get_string("version");
        }
    }
    // Only two dev classes appear. The dated gate holds on dev builds from 1.63 on, a combination
    // no released compiler gives, and `since(1.70)` splits that in two. From 1.80 on a dev build
    // decides every gate as `nightly-2024-11-20` does, so it needs no class of its own.
    EXPECT_EQ(reasons,
              (std::vector<std::string>{"toolgate-matrix 1.63.0", "toolgate-matrix 1.70.0", "toolgate-matrix 1.80.0",
                                        "toolgate-matrix 1.90.0", "toolgate-matrix nightly-2024-04-30",
                                        "toolgate-matrix nightly-2024-11-20", "toolgate-matrix-unreleased 1.63.0-dev",
                                        "toolgate-matrix-unreleased 1.70.0-dev", "build-finished "}));
}

// With PATH, each file by its own package: a package's minimum is a class of its own.
TEST(MatrixCommand, EachPackageFromItsOwnMinimum) {
    TempTree tree({
        {"old/Cargo.toml", "[package]\nname = \"old\"\nversion = \"0.1.0\"\nrust-version = \"1.60\"\n"},
        {"old/src/lib.rs", "#[toolgate::since(1.70)]\npub fn a() {}\n"},
        {"new/Cargo.toml", "[package]\nname = \"new\"\nversion = \"0.1.0\"\nrust-version = \"1.75\"\n"},
        {"new/src/lib.rs", "pub fn b() {}\n"},
    });
    // The list starts at 1.63.0 although `old` declares 1.60. 1.75.0 is there only because `new`
    // begins to build; that package has no gates.
    Outcome github = run({"matrix", "--until", "1.90", "--format", "github", "old", "new"}, tree.root());
    EXPECT_EQ(github.status, 0) << github.err;
    // No gate tells the channels apart: the releases alone.
    EXPECT_EQ(github.out, "{\"toolchain\":[\"1.63.0\",\"1.70.0\",\"1.75.0\",\"1.90.0\"]}\n");
    // `--msrv` takes the place of both declared minimums. From 1.80 on `since(1.70)` holds
    // throughout and both packages build, so just the minimum and the newest release remain.
    Outcome one = run({"matrix", "--until", "1.90", "--msrv", "1.80", "--format", "github", "old", "new"}, tree.root());
    EXPECT_EQ(one.out, "{\"toolchain\":[\"1.80.0\",\"1.90.0\"]}\n") << one.err;
}

// Packages and files left out as the audit leaves them out; a skipped file's modules are still read.
TEST(MatrixCommand, LeavesOutExcludedPackagesAndFiles) {
    TempTree tree({
        {"Cargo.toml", "[workspace]\nmembers = [\"a\", \"b\"]\n"},
        {"a/Cargo.toml", "[package]\nname = \"a\"\nversion = \"0.1.0\"\nrust-version = \"1.63\"\n"},
        {"a/src/lib.rs", "#[toolgate::since(1.70)]\npub fn a() {}\nmod generated;\n"},
        {"a/src/generated.rs", "#[toolgate::since(1.75)]\npub fn g() {}\nmod inner;\n"},
        {"a/src/generated/inner.rs", "#[toolgate::since(1.85)]\npub fn i() {}\n"},
        {"b/Cargo.toml", "[package]\nname = \"b\"\nversion = \"0.1.0\"\nrust-version = \"1.63\"\n"},
        {"b/src/lib.rs", "#[toolgate::since(1.80)]\npub fn b() {}\n"},
    });
    // The run with nothing left out: each of the four gates adds its release between the minimum
    // and 1.90.
    Outcome all = run({"matrix", "--until", "1.90", "--format", "github", "--workspace"}, tree.root());
    EXPECT_EQ(all.out, "{\"toolchain\":[\"1.63.0\",\"1.70.0\",\"1.75.0\",\"1.80.0\",\"1.85.0\",\"1.90.0\"]}\n")
        << all.err;
    // 1.80 goes with package `b` and 1.75 with the excluded file. 1.85 stays, because `inner.rs`
    // is reached through the `mod inner;` of that very file and matches no pattern itself.
    Outcome some = run({"matrix", "--until", "1.90", "--format", "github", "--workspace", "--exclude", "b",
                        "--exclude-files", "a/src/generated.rs", "--exclude-files", "none/**"},
                       tree.root());
    EXPECT_EQ(some.status, 0) << some.err;
    EXPECT_EQ(some.out, "{\"toolchain\":[\"1.63.0\",\"1.70.0\",\"1.85.0\",\"1.90.0\"]}\n") << some.err;
    // A pattern without a match is a warning and the run still succeeds. Comparing all of stderr
    // shows that the other pattern did match.
    EXPECT_EQ(some.err, "warning: `--exclude-files none/**` matches no file the audit reads\n");
}

// What no compiler builds as a gate is no gate: on a field, a misspelt macro, the key-value form.
TEST(MatrixCommand, LeavesOutGatesTheCompilerRejects) {
    // Each gate has a release of its own, so the output shows which were counted: 1.70 on the
    // field, 1.75 under the misspelt name and 1.77 in the key-value form must be missing, and 1.80
    // alone remains.
    TempTree tree({
        {"Cargo.toml", "[package]\nname = \"x\"\nversion = \"0.1.0\"\nrust-version = \"1.63\"\n"},
        {"src/lib.rs",
         "pub struct S {\n    #[toolgate::since(1.70)]\n    pub f: u8,\n}\n#[toolgate::sicne(1.75)]\npub fn a() {}\n"
         "#[toolgate::since = \"1.77\"]\npub fn b() {}\n#[toolgate::since(1.80)]\npub fn c() {}\n"},
    });
    Outcome github = run({"matrix", "--until", "1.90", "--format", "github"}, tree.root());
    EXPECT_EQ(github.out, "{\"toolchain\":[\"1.63.0\",\"1.80.0\",\"1.90.0\"]}\n") << github.err;
    Outcome human = run({"matrix", "--until", "1.90"}, tree.root());
    // The three are reported as a number, so a shorter matrix does not go unexplained.
    EXPECT_NE(human.err.find("matrix: 3 gates left out, malformed or where the compiler rejects a gate"),
              std::string::npos)
        << human.err;
}

TEST(MatrixCommand, ChecksAGivenMatrix) {
    TempTree tree(kCrate);
    // One toolchain a line, in a file that `--check` is given by name. `nightly-2024-05-02` is not
    // the nightly the matrix itself would pick but falls in the same class, which is enough.
    tree.write("toolchains", "1.63.0\n1.70\n1.71.0\n1.80.0\n1.90.0\nnightly-2024-11-20\nnightly-2024-05-02\n");
    Outcome full = run({"matrix", "--until", "1.90", "--check", "toolchains"}, tree.root());
    EXPECT_EQ(full.status, 0) << full.err;
    // Redundancy is judged by decisions: no gate changes between 1.70 and 1.71, so the second adds
    // nothing. This is a warning only, and the status stays 0.
    EXPECT_NE(full.err.find("warning: `1.71.0` is redundant: it decides every gate as `1.70` does"), std::string::npos)
        << full.err;
    EXPECT_EQ(full.err.find("error"), std::string::npos) << full.err;

    // The two `--check` values are taken together. 1.63, `stable` and `nightly` cover three of the
    // six classes, and each of the others must be named in an error.
    Outcome partial = run({"matrix", "--until", "1.90", "--check", "1.60,1.63,stable", "--check", "nightly"},
                          tree.root());
    EXPECT_EQ(partial.status, 101) << partial.err;
    EXPECT_NE(partial.err.find("`1.60` is redundant: it is older than every minimum supported release"),
              std::string::npos)
        << partial.err;
    for (const char* unbuilt : {"`1.70.0`", "`1.80.0`", "`nightly-2024-04-30`"})
        EXPECT_NE(partial.err.find(std::string("error: no toolchain given builds the class of ") + unbuilt),
                  std::string::npos)
            << unbuilt << "\n"
            << partial.err;

    // A name that cannot be read ends with status 1, apart from the 101 of a matrix that was read
    // and found incomplete.
    Outcome unknown = run({"matrix", "--check", "1.70,latest"}, tree.root());
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("`latest` is not a toolchain"), std::string::npos) << unknown.err;
}

}  // namespace
}  // namespace toolgate::cli
