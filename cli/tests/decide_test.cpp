#include "decide.hpp"

#include <gtest/gtest.h>

#include "../../core/tests/random_selector.hpp"
#include "support.hpp"
#include "version/schedule.hpp"

namespace toolgate::cli {
namespace {

using testing::parse_selector;
using toolgate::testing::every_version_around_the_window;
using toolgate::testing::RandomSelector;

Constancy decide_text(const std::string& selector, Msrv minimum) {
    native::Host host;
    return decide(parse_selector(host, selector), minimum);
}

TEST(Decide, NamedPointsAgainstTheMinimum) {
    struct Case {
        const char* selector;
        Msrv minimum;
        Constancy expected;
    };
    const Case cases[] = {
        // Release bounds: the minimum itself is the first compiler that counts.
        {"since(1.70)", {70, 0}, Constancy::AlwaysTrue},
        {"since(1.70.1)", {70, 0}, Constancy::Varies},
        {"since(1.70.1)", {70, 1}, Constancy::AlwaysTrue},
        {"before(1.70)", {70, 0}, Constancy::AlwaysFalse},
        {"before(1.71)", {70, 0}, Constancy::Varies},
        {"since(1.80)", {0, 0}, Constancy::Varies},
        // Date bounds hold on dev, never on stable or beta, whatever the minimum.
        {"since(2016-01-01)", {70, 0}, Constancy::Varies},
        {"any(nightly, before(2016-01-01))", {70, 0}, Constancy::AlwaysTrue},
        // Exact releases: only stable at that release.
        {"stable(1.69)", {70, 0}, Constancy::AlwaysFalse},
        {"stable(1.70)", {70, 0}, Constancy::Varies},
        {"stable(1.70.0)", {70, 1}, Constancy::AlwaysFalse},
        {"any(not(stable), stable(1.70))", {70, 0}, Constancy::Varies},
        {"any(not(stable), stable(1.70.0))", {70, 0}, Constancy::Varies},
        {"stable(1.65535)", {65535, 0}, Constancy::Varies},
        {"not(stable(1.65535.65535))", {65535, 65535}, Constancy::Varies},
        {"all(stable(1.65535), since(1.65535.65535))", {65535, 65535}, Constancy::Varies},
        // Channels.
        {"any(stable, beta, nightly)", {0, 0}, Constancy::AlwaysTrue},
        {"all(stable, beta)", {0, 0}, Constancy::AlwaysFalse},
        {"any(since(1.70), before(1.70))", {0, 0}, Constancy::AlwaysTrue},
        {"all(nightly, not(since(2025-01-01)), not(before(2025-01-01)), not(nightly(2025-01-01)))",
         {0, 0},
         Constancy::AlwaysFalse},
        {"any()", {0, 0}, Constancy::AlwaysFalse},
        {"all()", {0, 0}, Constancy::AlwaysTrue},
        // Nightlies are built on calendar days: no nightly is dated 2025-02-30,
        // and no day lies between 2024-12-31 and 2025-01-01.
        {"nightly(2025-02-30)", {0, 0}, Constancy::AlwaysFalse},
        {"nightly(2025-00-10)", {0, 0}, Constancy::AlwaysFalse},
        {"nightly(2025-02-28)", {0, 0}, Constancy::Varies},
        {"nightly(2024-02-29)", {0, 0}, Constancy::Varies},
        {"all(since(2024-12-31), before(2025-01-01), not(nightly(2024-12-31)))", {0, 0}, Constancy::AlwaysFalse},
        {"all(since(2025-02-29), before(2025-03-01))", {0, 0}, Constancy::AlwaysFalse},
        {"all(since(2025-02-27), before(2025-03-01), not(nightly(2025-02-27)))", {0, 0}, Constancy::Varies},
        {"all(since(2025-02-28), before(2025-02-29))", {0, 0}, Constancy::Varies},
        {"all(nightly, since(2999-12-31), not(nightly(2999-12-31)))", {0, 0}, Constancy::Varies},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decide_text(c.selector, c.minimum), c.expected)
            << c.selector << " at or after 1." << c.minimum.minor << "." << c.minimum.patch;
}

// A nightly is of the release its day belongs to: 2019-01-01 is a 1.33
// nightly, and 1.39's nightlies are of 2019-08-13 to 2019-09-23.
TEST(Decide, NightliesByTheReleaseOfTheirDay) {
    struct Case {
        const char* selector;
        Msrv minimum;
        Constancy expected;
    };
    const Case cases[] = {
        {"nightly(2019-01-01)", {33, 0}, Constancy::Varies},
        {"nightly(2019-01-01)", {34, 0}, Constancy::AlwaysFalse},
        {"nightly(2019-01-01)", {39, 0}, Constancy::AlwaysFalse},
        {"all(nightly, before(2019-06-01))", {39, 0}, Constancy::AlwaysFalse},
        {"all(nightly, before(2019-08-14))", {39, 0}, Constancy::Varies},
        {"any(not(nightly), since(2019-08-13))", {39, 0}, Constancy::AlwaysTrue},
        {"any(not(nightly), since(2019-08-14))", {39, 0}, Constancy::Varies},
        // A minimum with a patch leaves out its release's nightlies, x.y.0.
        {"any(not(nightly), since(2019-09-24))", {39, 1}, Constancy::AlwaysTrue},
        // Dev builds carry no date: still every release.
        {"all(since(2999-12-31), before(1.40))", {39, 0}, Constancy::Varies},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decide_text(c.selector, c.minimum), c.expected)
            << c.selector << " at or after 1." << c.minimum.minor << "." << c.minimum.patch;
}

TEST(Decide, InsideEnclosingSelectors) {
    struct Case {
        const char* selector;
        std::vector<const char*> context;
        Constancy expected;
    };
    const Case cases[] = {
        {"since(1.70)", {"since(1.80)"}, Constancy::AlwaysTrue},
        {"before(1.75)", {"since(1.80)"}, Constancy::AlwaysFalse},
        {"since(1.85)", {"since(1.80)"}, Constancy::Varies},
        {"any(stable, beta)",
         {"not(nightly)", "since(1.80)", "not(all(not(stable), not(beta)))"},
         Constancy::AlwaysTrue},
        // Nothing is left where the enclosing selector never holds.
        {"since(1.70)", {"before(1.60)"}, Constancy::Varies},
    };
    for (const Case& c : cases) {
        native::Host host;
        Expr selector = parse_selector(host, c.selector);
        std::vector<Expr> context;
        for (const char* text : c.context) context.push_back(parse_selector(host, text));
        std::vector<const Expr*> pointers;
        for (const Expr& e : context) pointers.push_back(&e);
        EXPECT_EQ(decide_within(selector, pointers, Msrv{63, 0}), c.expected) << c.selector;
    }
}

// Every compiler there can be for the random selectors: stable, beta and dev
// at the releases in and around their window, and the nightly of every day
// from before the window's releases to after its dates, each of the release
// its day belongs to.
std::vector<Version> every_possible_compiler() {
    std::vector<Version> versions;
    for (const Version& v : every_version_around_the_window())
        if (v.channel.kind() != Channel::Kind::Nightly) versions.push_back(v);
    for (Date d{2015, 1, 1}; d < Date{2025, 4, 30}; d = date::next_day(d))
        versions.push_back(Version{schedule::release_of_nightly(d), 0, Channel::nightly(d)});
    versions.push_back(Version{schedule::release_of_nightly(Date{2999, 12, 31}), 0, Channel::nightly({2999, 12, 31})});
    return versions;
}

// The proof that the witness versions decide a selector: for random
// selectors whose releases and dates lie in a small window, compare with
// evaluating every compiler in and around that window.
TEST(Decide, AgreesWithEvaluatingEveryVersion) {
    const std::vector<Version> versions = every_possible_compiler();
    RandomSelector random(2026);
    const Msrv minimums[] = {{0, 0}, {31, 0}, {32, 1}};
    for (int round = 0; round < 1000; ++round) {
        std::string text = random.make(3);
        native::Host host;
        Expr selector = parse_selector(host, text);
        bool seen_true[3] = {false, false, false}, seen_false[3] = {false, false, false};
        for (const Version& v : versions) {
            bool value = selector.eval(v);
            for (int m = 0; m < 3; ++m)
                if (v.minor > minimums[m].minor || (v.minor == minimums[m].minor && v.patch >= minimums[m].patch))
                    (value ? seen_true[m] : seen_false[m]) = true;
        }
        for (int m = 0; m < 3; ++m) {
            Constancy expected = seen_true[m] && seen_false[m] ? Constancy::Varies
                                 : seen_true[m]                ? Constancy::AlwaysTrue
                                                               : Constancy::AlwaysFalse;
            ASSERT_EQ(decide(selector, minimums[m]), expected)
                << text << " at or after 1." << minimums[m].minor << "." << minimums[m].patch;
        }
    }
}

}  // namespace
}  // namespace toolgate::cli
