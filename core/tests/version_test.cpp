/*
 * Checks how compiler version text becomes a release number and a channel, and how channels
 * compare. Text goes through version::read_rustc, whose result the read() helper flattens into one
 * string, either a version or a problem prefixed with "error: ". Two tables, one of accepted and
 * one of rejected texts, compare that string, so a row states its whole expected outcome. A few
 * readings are also asserted at compile time, which keeps the reader usable in constant
 * expressions.
 */
#include "version/version.hpp"

#include <gtest/gtest.h>

#include <string>

namespace toolgate {
namespace {

TEST(Channel, EqualityComparesTheVariantAndANightlysDate) {
    Channel nightly = Channel::nightly({2025, 1, 1});
    EXPECT_EQ(nightly, Channel::nightly({2025, 1, 1}));
    EXPECT_NE(nightly, Channel::nightly({2025, 1, 2}));
    EXPECT_NE(nightly, Channel::nightly({2026, 1, 1}));
    EXPECT_EQ(Channel::stable(), Channel::stable());
    EXPECT_EQ(Channel::dev(), Channel::dev());
    // The all-zero nightly guards against comparing dates alone: a channel that has no date must
    // still differ from a nightly whose date is all zeros.
    for (Channel other : {Channel::beta(), Channel::dev(), nightly, Channel::nightly({0, 0, 0})})
        EXPECT_NE(Channel::stable(), other);
    EXPECT_NE(Channel::dev(), nightly);
    EXPECT_NE(Channel::dev(), Channel::nightly({0, 0, 0}));
    EXPECT_NE(Channel::beta(), Channel::dev());
}

TEST(Toolgate, IsStable1_95_0WhenTheBuildHandsNoVersionText) {
    EXPECT_EQ(TOOLGATE.minor, 95);
    EXPECT_EQ(TOOLGATE.patch, 0);
    EXPECT_EQ(TOOLGATE.channel, Channel::stable());
}

// The reader runs at compile time.
static_assert(version::read_rustc("rustc 1.95.0 (59807616e 2026-04-14)").ok);
// The step from commit date to build date must work in constant evaluation too: 2026-05-19 becomes
// 2026-05-20.
static_assert(version::read_rustc("rustc 1.97.0-nightly (e50aa6fba 2026-05-19)").version.channel ==
              Channel::nightly({2026, 5, 20}));
// Empty text must come back as a result with ok unset; a reader that left constant evaluation here
// would not compile.
static_assert(!version::read_rustc("").ok);

// Carries the release both in the version line and in `release:`. It also has a commit date, which
// a stable result does not show.
constexpr const char* STABLE_VV =
    "rustc 1.95.0 (59807616e 2026-04-14)\n"
    "binary: rustc\n"
    "commit-hash: 59807616e1fa2540724bfbac14d7976d7e4a3860\n"
    "commit-date: 2026-04-14\n"
    "host: x86_64-unknown-linux-gnu\n"
    "release: 1.95.0\n"
    "LLVM version: 22.1.2\n";

// Both places give the commit date 2026-05-19, so the expected nightly date is one day later.
constexpr const char* NIGHTLY_VV =
    "rustc 1.97.0-nightly (e50aa6fba 2026-05-19)\n"
    "binary: rustc\n"
    "commit-hash: e50aa6fba4e63ab34c72bf9acfd2c307c1155d1a\n"
    "commit-date: 2026-05-19\n"
    "host: x86_64-unknown-linux-gnu\n"
    "release: 1.97.0-nightly\n"
    "LLVM version: 22.1.4\n";

// Flattens a result for the tables. The leading "1." is a literal because only minor and patch are
// read from the version here; texts with another major number are expected to fail before reaching
// it.
std::string read(const std::string& text) {
    version::ReadResult r = version::read_rustc(Str(text.data(), text.size()));
    if (!r.ok) return "error: " + std::string(r.problem.data(), r.problem.size());
    const Version& v = r.version;
    std::string out = "1." + std::to_string(v.minor) + "." + std::to_string(v.patch) + " ";
    switch (v.channel.kind()) {
        case Channel::Kind::Stable: return out + "stable";
        case Channel::Kind::Beta: return out + "beta";
        case Channel::Kind::Dev: return out + "dev";
        // Leaves the switch instead of returning, because only a nightly has a date to append;
        // date() is not asked of the other channels.
        case Channel::Kind::Nightly: break;
    }
    Text date;
    display(v.channel.date(), date);
    return out + "nightly " + std::string(date.str().data(), date.size());
}

// The date rows cross month, year and leap-day boundaries: 2024-02-28 leads to 02-29, but
// 2100-02-28 leads to 03-01, as 2100 is no leap year. 65535 is the largest minor and patch
// accepted, the counterpart of the 65536 rows in the rejecting test. Stable, beta and dev results
// drop a commit date even where the text has one.
TEST(ReadRustc, ReadsTheVersionLineAndTheVerboseLines) {
    struct Case {
        std::string text;
        const char* version;
    } cases[] = {
        {"rustc 1.95.0 (59807616e 2026-04-14)", "1.95.0 stable"},
        {"rustc 1.95.0 (59807616e 2026-04-14)\n", "1.95.0 stable"},
        {STABLE_VV, "1.95.0 stable"},
        {"rustc 1.81.0-beta.3 (4a3e7d7d3 2024-08-10)", "1.81.0 beta"},
        {"release: 1.81.0-beta", "1.81.0 beta"},
        // A nightly's date is its build date, the day after the commit date.
        {"rustc 1.97.0-nightly (e50aa6fba 2026-05-19)", "1.97.0 nightly 2026-05-20"},
        {NIGHTLY_VV, "1.97.0 nightly 2026-05-20"},
        {"release: 1.80.0-nightly\ncommit-date: 2024-02-28\n", "1.80.0 nightly 2024-02-29"},
        {"release: 1.80.0-nightly\ncommit-date: 2024-02-29\n", "1.80.0 nightly 2024-03-01"},
        {"release: 1.80.0-nightly\ncommit-date: 2023-12-31\n", "1.80.0 nightly 2024-01-01"},
        {"release: 1.80.0-nightly\ncommit-date: 2100-02-28\n", "1.80.0 nightly 2100-03-01"},
        // The verbose lines win over the version line.
        {"rustc 1.97.0-nightly (e50aa6fba 2026-05-19)\ncommit-date: 2026-05-01\nrelease: 1.96.0-nightly",
         "1.96.0 nightly 2026-05-02"},
        {"rustc 1.82.0-dev", "1.82.0 dev"},
        {"rustc 1.82.0-dev (abc 2024-09-01)\nrelease: 1.82.0-dev\ncommit-date: 2024-09-01", "1.82.0 dev"},
        {"rustc 1.54.0", "1.54.0 stable"},
        {"rustc 1.79.0 (129f3b996 2024-06-10) (Fedora 1.79.0-1.fc40)", "1.79.0 stable"},
        // A nightly without a readable commit date is read as a dev build.
        {"rustc 1.52.1-nightly (gentoo)", "1.52.1 dev"},
        {"rustc 1.52.1-nightly", "1.52.1 dev"},
        {"rustc 1.70.0-nightly\nrelease: 1.70.0-nightly\ncommit-date: unknown\ncommit-hash: unknown", "1.70.0 dev"},
        // Lines of a custom compiler are passed over, and Windows line ends.
        {"warning: custom toolchain\r\nrustc 1.90.0-nightly (abcdef012 2025-07-01)\r\nbinary: rustc\r\n"
         "commit-date: 2025-07-01\r\nbuilder: acme-ci 7\r\nrelease: 1.90.0-nightly\r\n",
         "1.90.0 nightly 2025-07-02"},
        {"  rustc   1.95.0  \n", "1.95.0 stable"},
        {"rustc 1.65535.65535", "1.65535.65535 stable"},
        // A bare release, alone in the text; a nightly without its date is a dev build.
        {"1.79.0", "1.79.0 stable"},
        {"  1.79.0\r\n\n", "1.79.0 stable"},
        {"1.81.0-beta.3", "1.81.0 beta"},
        {"1.97.0-nightly", "1.97.0 dev"},
        {"1.98.0-dev", "1.98.0 dev"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.version) << c.text;
}

// The problem reported tells how far reading got: no usable line, then the number, the channel and
// the date. A bare release must be the only content, so "1.79.0\n1.80.0" is no version, while
// "1.79" alone is taken for a release and fails on its form. A bad verbose line is not rescued by
// a good version line: "rustc 1.95.0" followed by "release: unknown" still fails.
TEST(ReadRustc, RejectsTextThatIsNotACompilerVersion) {
    // These texts must match the reader's messages exactly, after the "error: " that read() puts
    // in front.
    const std::string not_a_version =
        "error: not a compiler version: no `rustc` version line, no `release:` line and not a bare release like "
        "1.79.0";
    const std::string bad_release = "error: the compiler's release number is not of the form 1.MINOR.PATCH";
    // Suffixes are matched with case and in full, so "-Nightly", "-beta." and a lone "-" end here.
    const std::string bad_channel =
        "error: the compiler's release channel is not one of `-beta`, `-beta.N`, `-nightly`, `-dev`";
    // Covers impossible days such as 2026-02-30 and unpadded fields such as 2026-5-19. The word
    // `unknown` is no error; it turns a nightly into a dev build.
    const std::string bad_date = "error: the compiler's `commit-date:` is neither a date like 2026-04-14 nor `unknown`";
    struct Case {
        std::string text;
        // Refers to one of the strings above, which must stay alive as long as the table.
        const std::string& problem;
    } cases[] = {
        {"", not_a_version},
        {"\n\n", not_a_version},
        {"cargo 1.95.0 (f2d3ce0bd 2026-03-21)", not_a_version},
        {"rustc", not_a_version},
        {"bash: rustc: command not found", not_a_version},
        {"rustcx 1.95.0", not_a_version},
        {"1.79.0 (129f3b996 2024-06-10)", not_a_version},
        {"1.79.0\n1.80.0", not_a_version},
        {"v1.79.0", not_a_version},
        {"1.79", bad_release},
        {"2.0.0", bad_release},
        {"1.81.0-rc.1", bad_channel},
        {"rustc  (59807616e 2026-04-14)", bad_release},
        {"rustc 2.0.0", bad_release},
        {"rustc 0.95.0", bad_release},
        {"rustc 1.95", bad_release},
        {"rustc 1.95.0.1", bad_release},
        {"rustc 1.95.x", bad_release},
        {"rustc 1.65536.0", bad_release},
        {"rustc 1.95.65536", bad_release},
        {"rustc v1.95.0", bad_release},
        {"release:", bad_release},
        {"rustc 1.95.0\nrelease: unknown", bad_release},
        {"rustc 1.95.0-", bad_channel},
        {"rustc 1.95.0-stable", bad_channel},
        {"rustc 1.95.0-beta.x", bad_channel},
        {"rustc 1.95.0-beta.", bad_channel},
        {"rustc 1.95.0-Nightly", bad_channel},
        {"rustc 1.97.0-nightly (e50aa6fba 2026-05-19)\ncommit-date: yesterday", bad_date},
        {"release: 1.97.0-nightly\ncommit-date: 2026-02-30", bad_date},
        {"release: 1.97.0-nightly\ncommit-date: 2026-5-19", bad_date},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.problem) << c.text;
}

}  // namespace
}  // namespace toolgate
