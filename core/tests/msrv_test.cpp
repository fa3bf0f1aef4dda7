// The least release at which a selector holds, the reading and display of
// release numbers, and the crate's minimum as clippy finds it.
#include "selectors/msrv.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "native.hpp"
#include "random_selector.hpp"
#include "tokens/iter.hpp"
#include "version/schedule.hpp"

namespace toolgate {
namespace {

std::optional<std::string> display_text(const Option<ReleaseNumber>& release) {
    if (!release) return std::nullopt;
    Text out;
    msrv::display(*release, out);
    return std::string(out.str().data(), out.size());
}

Expr parse_selector(native::Host& host, const std::string& text) {
    IterImpl cursor = iter::new_(host.lex(text));
    Result<Expr> expr = expr::parse(cursor);
    EXPECT_TRUE(expr.ok()) << text;
    return expr.take();
}

ReleaseNumber read_minimum(const char* text) {
    Option<ReleaseNumber> read = msrv::read_release_number(Str(text, std::strlen(text)));
    EXPECT_TRUE(read) << text;
    return read ? *read : FIRST_RELEASE;
}

TEST(LeastRelease, OfSelectorsAtOrAboveTheMinimum) {
    struct Case {
        const char* selector;
        const char* minimum;
        std::optional<std::string> least;
    };
    const Case cases[] = {
        {"since(1.60)", "1.0", "1.60"},
        {"since(1.60)", "1.56", "1.60"},
        {"since(1.60)", "1.63", "1.63"},
        {"since(1.60.2)", "1.60.1", "1.60.2"},
        {"since(1.60.0)", "1.0", "1.60"},
        {"stable(1.70)", "1.63", "1.70"},
        {"stable(1.70)", "1.70.3", "1.70.3"},
        {"stable(1.70.3)", "1.0", "1.70.3"},
        {"all(since(1.60), before(1.70))", "1.0", "1.60"},
        {"any(since(1.80), all(beta, since(1.70.1)))", "1.0", "1.70.1"},
        {"any(before(1.60), since(1.80))", "1.63", "1.80"},
        {"any(before(1.60), since(1.80))", "1.56", "1.56"},
        {"all(stable, since(1.70), not(stable(1.70)))", "1.63", "1.71"},
        {"all(since(1.60), not(stable))", "1.0", "1.60"},
        // Holding at every release: the minimum.
        {"stable", "1.63", "1.63"},
        {"not(nightly)", "1.63", "1.63"},
        {"any(stable, beta)", "1.63", "1.63"},
        {"before(1.80)", "1.63", "1.63"},
        {"not(since(1.80))", "1.0", "1.0"},
        {"all()", "1.63.2", "1.63.2"},
        // Nightlies at the release of their day: every day's is one of
        // them, 2025-01-01's is 1.85, 2026-05-20's 1.97.
        {"nightly", "1.63", "1.63"},
        {"any(since(1.80), nightly)", "1.63", "1.63"},
        {"all(nightly, since(1.80))", "1.63", "1.80"},
        {"all(nightly, since(1.60.1))", "1.0", "1.61"},
        {"since(2025-01-01)", "1.63", "1.85"},
        {"since(2025-01-01)", "1.90", "1.90"},
        {"nightly(2025-01-01)", "1.63", "1.85"},
        {"nightly(2026-05-20)", "1.0", "1.97"},
        {"all(since(2025-01-01), before(1.86))", "1.0", "1.85"},
        {"all(since(2025-01-01), since(1.87))", "1.0", "1.87"},
        {"any(since(2025-01-01), since(1.90))", "1.0", "1.85"},
        {"all(nightly, before(2016-01-01))", "1.0", "1.0"},
        {"before(2025-01-01)", "1.70", "1.70"},
        {"since(2999-12-31)", "1.0", "1.8564"},
        // On none of them.
        {"all(nightly, before(2016-01-01))", "1.63", std::nullopt},
        {"all(since(2025-01-01), before(1.85))", "1.0", std::nullopt},
        {"before(1.60)", "1.63", std::nullopt},
        {"stable(1.62)", "1.63", std::nullopt},
        {"any()", "1.0", std::nullopt},
        {"all(stable, beta)", "1.0", std::nullopt},
        {"all(since(1.80), before(1.80))", "1.0", std::nullopt},
        {"nightly(2025-02-30)", "1.0", std::nullopt},
        {"all(stable(1.70), stable(1.71))", "1.0", std::nullopt},
        // Only on dev builds: the nightlies of 2999-12-31 on are far above
        // 1.100.
        {"all(nightly, since(2999-12-31), before(1.100))", "1.0", std::nullopt},
        // The last release there can be.
        {"since(1.65535.65535)", "1.0", "1.65535.65535"},
        {"not(before(1.65535))", "1.0", "1.65535"},
        {"stable", "1.65535.65535", "1.65535.65535"},
        // A nightly is 1.M.0: none is at or above 1.65535.1.
        {"nightly", "1.65535.1", std::nullopt},
    };
    for (const Case& c : cases) {
        native::Host host;
        EXPECT_EQ(display_text(msrv::least_release(parse_selector(host, c.selector), read_minimum(c.minimum))), c.least)
            << c.selector << " at or above " << c.minimum;
    }
}

// The least release is that of the least holding version, among stable and
// beta compilers of every release around the window and the nightly of every
// day around it at that day's release. The window's releases are moved to
// 1.84 to 1.87, whose nightlies are of the window's days.
TEST(LeastRelease, AgreesWithEvaluatingEveryVersion) {
    std::vector<Version> versions;
    for (std::uint16_t minor : {0, 83, 84, 85, 86, 87, 88, 95})
        for (std::uint16_t patch : {0, 1, 2, 3, 65535})
            for (Channel c : {Channel::stable(), Channel::beta()}) versions.push_back(Version{minor, patch, c});
    for (Date d : {Date{0, 1, 1}, Date{2999, 12, 31}})
        versions.push_back(Version{schedule::release_of_nightly(d), 0, Channel::nightly(d)});
    for (Date d{2024, 1, 1}; d < Date{2027, 1, 1}; d = date::next_day(d))
        versions.push_back(Version{schedule::release_of_nightly(d), 0, Channel::nightly(d)});
    const char* const minimums[] = {"1.0", "1.83", "1.84", "1.85", "1.85.1", "1.86", "1.88", "1.95"};

    testing::RandomSelector random(2027);
    for (int round = 0; round < 1000; ++round) {
        std::string text = random.make(3);
        for (const char* from : {"1.30", "1.31", "1.32", "1.33"}) {
            for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
                text.replace(at + 2, 1, "8").replace(at + 3, 1, std::string(1, char(from[3] + 4)));
        }
        native::Host host;
        Expr selector = parse_selector(host, text);
        const char* minimum = minimums[round % 8];
        ReleaseNumber floor = read_minimum(minimum);
        Option<ReleaseNumber> expected;
        for (const Version& v : versions) {
            ReleaseNumber release{v.minor, v.patch};
            if (release < floor || !selector.eval(v)) continue;
            if (!expected || release < *expected) expected = Option<ReleaseNumber>(toolgate::move(release));
        }
        ASSERT_EQ(display_text(msrv::least_release(selector, floor)), display_text(expected))
            << text << " at or above " << minimum;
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
        EXPECT_EQ(display_text(msrv::read_release_number(Str(c.text, std::strlen(c.text)))), c.read) << c.text;
}

TEST(CrateMinimum, ReadsTheMsrvOfAClippyConfiguration) {
    struct Case {
        const char* config;
        std::optional<std::string> msrv;
    };
    const Case cases[] = {
        {"msrv = \"1.70\"", "1.70"},
        {"avoid-breaking-exported-api = false\n  msrv='1.38.0' # the oldest\n", "1.38"},
        {"\"msrv\" = \"1.60.2\"\r\n", "1.60.2"},
        {"msrv=\"1.56\"\nmsrv = \"1.70\"", "1.56"},
        // No release: not a string, not the key, not at the top level.
        {"msrv = 1.70", std::nullopt},
        {"msrv = \"1.70", std::nullopt},
        {"msrv = \"two\"", std::nullopt},
        {"# msrv = \"1.70\"", std::nullopt},
        {"msrv-extra = \"1.70\"", std::nullopt},
        {"[table]\nmsrv = \"1.70\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(display_text(msrv::configured_msrv(Str(c.config, std::strlen(c.config)))), c.msrv) << c.config;
}

// The environment variables that the minimum is read from, set for one test
// and restored afterwards, and a directory tree to search.
class ClippyMinimum : public ::testing::Test {
protected:
    ClippyMinimum() {
        for (const char* name : VARIABLES) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        char pattern[] = "/tmp/toolgate-msrv-XXXXXX";
        root_ = mkdtemp(pattern);
        mkdir((root_ + "/a").c_str(), 0700);
        mkdir((root_ + "/a/b").c_str(), 0700);
    }
    ~ClippyMinimum() override {
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i])
                setenv(VARIABLES[i], saved_[i]->c_str(), 1);
            else
                unsetenv(VARIABLES[i]);
        }
        std::string remove = "rm -rf '" + root_ + "'";
        EXPECT_EQ(std::system(remove.c_str()), 0);
    }
    void write(const std::string& path, const std::string& text) { std::ofstream(root_ + "/" + path) << text; }
    std::string minimum() {
        Text out;
        msrv::display(msrv::clippy_minimum(), out);
        return std::string(out.str().data(), out.size());
    }

    static constexpr const char* VARIABLES[] = {"CLIPPY_CONF_DIR", "CARGO_MANIFEST_DIR", "CARGO_PKG_RUST_VERSION"};
    std::string root_;
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(ClippyMinimum, TakesTheMsrvOfTheNearestConfigurationOverTheRustVersion) {
    setenv("CARGO_MANIFEST_DIR", (root_ + "/a/b").c_str(), 1);
    EXPECT_EQ(minimum(), "1.0");
    setenv("CARGO_PKG_RUST_VERSION", "1.39", 1);
    EXPECT_EQ(minimum(), "1.39");
    // Below the rust-version, and above it.
    write(".clippy.toml", "msrv = \"1.38\"");
    EXPECT_EQ(minimum(), "1.38");
    write("a/clippy.toml", "msrv = \"1.70\"");
    EXPECT_EQ(minimum(), "1.70");
    // `.clippy.toml` first in a directory; a directory of the name is no file.
    write("a/.clippy.toml", "msrv = \"1.50\"");
    EXPECT_EQ(minimum(), "1.50");
    mkdir((root_ + "/a/b/clippy.toml").c_str(), 0700);
    EXPECT_EQ(minimum(), "1.50");
    // The file found decides: without an msrv, the rust-version applies.
    write("a/b/.clippy.toml", "avoid-breaking-exported-api = false\n");
    EXPECT_EQ(minimum(), "1.39");
    // CLIPPY_CONF_DIR is searched in place of the manifest's directory.
    setenv("CLIPPY_CONF_DIR", (root_ + "/a/").c_str(), 1);
    EXPECT_EQ(minimum(), "1.50");
}

}  // namespace
}  // namespace toolgate
