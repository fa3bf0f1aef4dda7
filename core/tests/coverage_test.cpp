// Where a selector holds over every compiler: the least release at which it
// holds, and the reading and display of release numbers.
#include "coverage.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "iter.hpp"
#include "native.hpp"
#include "random_selector.hpp"

namespace toolgate {
namespace {

std::optional<std::string> display_text(const Option<ReleaseNumber>& release) {
    if (!release) return std::nullopt;
    Text out;
    coverage::display(*release, out);
    return std::string(out.str().data(), out.size());
}

Expr parse_selector(native::Host& host, const std::string& text) {
    IterImpl cursor = iter::new_(host.lex(text));
    Result<Expr> expr = expr::parse(cursor);
    EXPECT_TRUE(expr.ok()) << text;
    return expr.take();
}

TEST(LeastRelease, OfSelectors) {
    struct Case {
        const char* selector;
        std::optional<std::string> least;
    };
    const Case cases[] = {
        {"since(1.60)", "1.60"},
        {"since(1.60.2)", "1.60.2"},
        {"since(1.60.0)", "1.60"},
        {"stable(1.70)", "1.70"},
        {"stable(1.70.3)", "1.70.3"},
        {"all(since(1.60), before(1.70))", "1.60"},
        {"any(since(1.80), all(beta, since(1.70.1)))", "1.70.1"},
        {"all(nightly, since(1.80))", "1.80"},
        {"all(since(1.60), not(stable))", "1.60"},
        // A selector that sets no lower release holds at the first one.
        {"nightly", "1.0"},
        {"stable", "1.0"},
        {"before(1.80)", "1.0"},
        {"not(since(1.80))", "1.0"},
        {"since(2025-01-01)", "1.0"},
        {"any(since(1.80), nightly)", "1.0"},
        {"all()", "1.0"},
        // On no compiler at all.
        {"any()", std::nullopt},
        {"all(stable, beta)", std::nullopt},
        {"all(since(1.80), before(1.80))", std::nullopt},
        {"nightly(2025-02-30)", std::nullopt},
        {"all(stable(1.70), stable(1.71))", std::nullopt},
        // The last release there can be.
        {"since(1.65535.65535)", "1.65535.65535"},
        {"not(before(1.65535))", "1.65535"},
    };
    for (const Case& c : cases) {
        native::Host host;
        EXPECT_EQ(display_text(coverage::least_release(parse_selector(host, c.selector))), c.least) << c.selector;
    }
}

// The least release is that of the first version on which the selector holds,
// among every version around the window, in ascending order of release.
TEST(LeastRelease, AgreesWithEvaluatingEveryVersion) {
    const std::vector<Version> versions = testing::every_version_around_the_window();
    testing::RandomSelector random(2027);
    for (int round = 0; round < 1000; ++round) {
        std::string text = random.make(3);
        native::Host host;
        Expr selector = parse_selector(host, text);
        Option<ReleaseNumber> expected;
        for (const Version& v : versions) {
            if (selector.eval(v)) {
                expected = ReleaseNumber{v.minor, v.patch};
                break;
            }
        }
        ASSERT_EQ(display_text(coverage::least_release(selector)), display_text(expected)) << text;
    }
}

TEST(CrateMinimum, ReadsReleaseNumbers) {
    struct Case {
        const char* text;
        std::optional<std::string> read;
    };
    const Case cases[] = {
        {"1.56", "1.56"},        {"1.56.1", "1.56.1"},        {"1.56.0", "1.56"},        {"1", "1.0"},
        {"1.65535", "1.65535"},  {"", std::nullopt},          {"1.65536", std::nullopt}, {"2.0", std::nullopt},
        {"1.", std::nullopt},    {"1.56.", std::nullopt},     {".56", std::nullopt},     {"1.56.1.0", std::nullopt},
        {" 1.56", std::nullopt}, {"1.56-beta", std::nullopt}, {"v1.56", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(display_text(coverage::read_release_number(Str(c.text, std::strlen(c.text)))), c.read) << c.text;
}

}  // namespace
}  // namespace toolgate
