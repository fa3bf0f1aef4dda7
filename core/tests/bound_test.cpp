/*
 * Checks how a version bound is read from selector tokens and how it orders against a compiler
 * version. The parse tests go through the fixture's read and look at the value, the error message,
 * the text the error covers and the token left unread. The order tests build their bounds directly
 * and need no parsing. An ordering describes the version as seen from the bound: Greater means the
 * version is later, before holds for Less, and at_or_after holds for Equal and Greater.
 */
#include "version/bound.hpp"

#include <gtest/gtest.h>

#include "selector_test.hpp"

namespace toolgate {
namespace {

using BoundParse = testing::SelectorTest;

TEST_F(BoundParse, ReadsAReleaseWhenTheFirstLiteralHasAFullStopElseADate) {
    auto release = read<Bound>("1.34", bound::parse);
    ASSERT_TRUE(release.value);
    EXPECT_EQ(release.value->kind(), Bound::Kind::Stable);
    EXPECT_EQ(release.value->release().minor, 34);
    EXPECT_FALSE(release.value->release().has_patch);

    // A written patch of zero still sets has_patch, which keeps 1.34.0 distinct from 1.34. The
    // comma stays unread for whatever follows the bound.
    auto patched = read<Bound>("1.34.0,", bound::parse);
    ASSERT_TRUE(patched.value);
    EXPECT_EQ(patched.value->release().minor, 34);
    EXPECT_TRUE(patched.value->release().has_patch);
    EXPECT_EQ(patched.value->release().patch, 0);
    EXPECT_EQ(patched.next, ",");

    // The first literal here is 2025, with no full stop, so the date reader takes over.
    auto date = read<Bound>("2025-01-01", bound::parse);
    ASSERT_TRUE(date.value);
    EXPECT_EQ(date.value->kind(), Bound::Kind::Nightly);
    EXPECT_EQ(date.value->date(), Date({2025, 1, 1}));
}

TEST_F(BoundParse, ReportsTheChosenReadersMessageOrItsOwn) {
    // Expected when neither reader is chosen. A quoted "1.34" contains a full stop yet lands here
    // too, so the choice needs a number, not just any literal.
    const char* own = "expected rustc release number like 1.85, or nightly date like 2025-02-25";
    struct Case {
        const char* contents;
        const char* message;
        // Source text under the error. With empty input there is no token to point at, and the
        // enclosing parentheses are covered instead.
        const char* covers;
    } cases[] = {
        {"1", "expected nightly date, like 2025-02-25", "1"},
        {"2025-01", "expected nightly date, like 2025-02-25", "2025-01"},
        {"2.0", "expected rustc release number, like 1.31", "2.0"},
        {"1.34.x", "expected rustc release number, like 1.31", "1.34.x"},
        {"", own, "()"},
        {"x", own, "x"},
        {"beta", own, "beta"},
        {"\"1.34\"", own, "\"1.34\""},
        {"-1", own, "-1"},
        {"(1.34)", own, "(1.34)"},
    };
    for (const Case& c : cases) {
        auto out = read<Bound>(c.contents, bound::parse);
        EXPECT_FALSE(out.value) << c.contents;
        EXPECT_EQ(out.message, c.message) << c.contents;
        EXPECT_EQ(out.covers, c.covers) << c.contents;
    }
}

// The fields are minor, patch and channel; the leading 1 of a release is implied, so this is
// 1.95.0.
constexpr Version STABLE_1_95{95, 0, Channel::stable()};
constexpr Version BETA_1_95{95, 0, Channel::beta()};
constexpr Version NIGHTLY_2025_01_01{86, 0, Channel::nightly({2025, 1, 1})};
constexpr Version DEV_1_95{95, 0, Channel::dev()};

Bound release_bound(unsigned minor) {
    return Bound::Stable(Release{static_cast<std::uint16_t>(minor), false, 0});
}
// Marks the patch as written even when it is 0, unlike the overload above.
Bound release_bound(unsigned minor, unsigned patch) {
    return Bound::Stable(Release{static_cast<std::uint16_t>(minor), true, static_cast<std::uint16_t>(patch)});
}

TEST(BoundOrder, ReleaseBoundsCompareMinorThenPatchWhateverTheChannel) {
    constexpr Version STABLE_1_95_3{95, 3, Channel::stable()};
    struct Case {
        Bound bound;
        Ordering order;
    } cases[] = {
        {release_bound(34), Ordering::Greater},    {release_bound(95), Ordering::Equal},
        {release_bound(95, 0), Ordering::Equal},   {release_bound(95, 1), Ordering::Less},
        {release_bound(96), Ordering::Less},       {release_bound(96, 0), Ordering::Less},
        {release_bound(94, 9), Ordering::Greater},
    };
    // One table serves four channels: with a release bound, neither the channel nor a nightly's
    // date may change the result.
    for (Version version : {STABLE_1_95, BETA_1_95, DEV_1_95, Version{95, 0, Channel::nightly({2025, 1, 1})}}) {
        for (const Case& c : cases) {
            EXPECT_EQ(c.bound.order(version), c.order)
                << "1." << c.bound.release().minor << " channel " << int(version.channel.kind());
        }
    }
    EXPECT_EQ(release_bound(95).order(STABLE_1_95_3), Ordering::Greater);  // no patch counts as .0
    EXPECT_EQ(release_bound(95, 3).order(STABLE_1_95_3), Ordering::Equal);
    EXPECT_EQ(release_bound(95, 4).order(STABLE_1_95_3), Ordering::Less);

    // This nightly counts as 1.86.0, so it reaches 1.86 but falls short of 1.86.1.
    EXPECT_TRUE(release_bound(86).at_or_after(NIGHTLY_2025_01_01));
    EXPECT_FALSE(release_bound(86, 1).at_or_after(NIGHTLY_2025_01_01));
    EXPECT_TRUE(release_bound(86, 1).before(NIGHTLY_2025_01_01));
}

TEST(BoundOrder, DateBoundsOrderStableAndBetaBelowDevAboveAndNightliesByDate) {
    Bound early = Bound::Nightly({2016, 1, 1});
    Bound bound = Bound::Nightly({2025, 1, 1});
    Bound late = Bound::Nightly({2025, 1, 2});
    for (Version version : {STABLE_1_95, BETA_1_95}) {
        EXPECT_EQ(early.order(version), Ordering::Less);
        EXPECT_TRUE(bound.before(version));
        EXPECT_FALSE(early.at_or_after(version));
    }
    EXPECT_EQ(early.order(DEV_1_95), Ordering::Greater);
    // Even a date far in the future leaves a dev build later, so no date bound here is after it.
    EXPECT_EQ(Bound::Nightly({2999, 12, 31}).order(DEV_1_95), Ordering::Greater);
    EXPECT_FALSE(Bound::Nightly({2999, 12, 31}).before(DEV_1_95));

    EXPECT_EQ(early.order(NIGHTLY_2025_01_01), Ordering::Greater);
    EXPECT_EQ(bound.order(NIGHTLY_2025_01_01), Ordering::Equal);
    EXPECT_EQ(late.order(NIGHTLY_2025_01_01), Ordering::Less);
    EXPECT_TRUE(bound.at_or_after(NIGHTLY_2025_01_01));
    EXPECT_FALSE(late.at_or_after(NIGHTLY_2025_01_01));
    EXPECT_TRUE(late.before(NIGHTLY_2025_01_01));
    // Month before day, year before month.
    EXPECT_EQ(Bound::Nightly({2024, 12, 31}).order(NIGHTLY_2025_01_01), Ordering::Greater);
    // The month decides first: February is after January although day 1 is below day 31, so the
    // version is earlier than the bound.
    EXPECT_EQ(Bound::Nightly({2025, 2, 1}).order(Version{86, 0, Channel::nightly({2025, 1, 31})}), Ordering::Less);
}

}  // namespace
}  // namespace toolgate
