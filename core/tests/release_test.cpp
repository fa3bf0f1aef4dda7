/*
 * Checks which release numbers release::parse accepts, what it leaves unread, and how it reports
 * the rest. Each text goes through the fixture's read(), which lexes it in parentheses and hands
 * the reader the group and a cursor over its contents. The outcome holds either a value and the
 * next token or a message and the source text it spans.
 */
#include "version/release.hpp"

#include <gtest/gtest.h>

#include "selector_test.hpp"

namespace toolgate {
namespace {

using ReleaseParse = testing::SelectorTest;

TEST_F(ReleaseParse, ReadsMinorAndOptionalPatch) {
    struct Case {
        const char* contents;
        unsigned minor;
        bool has_patch;
        unsigned patch;
        const char* next;
    } cases[] = {
        {"1.34", 34, false, 0, ""},
        {"1.34.0", 34, true, 0, ""},
        {"1.34.2", 34, true, 2, ""},
        {"1.0", 0, false, 0, ""},
        {"1.034", 34, false, 0, ""},
        {"1.65535", 65535, false, 0, ""},
        {"1.2.65535", 2, true, 65535, ""},
        // What follows the number is the caller's.
        {"1.34,", 34, false, 0, ","},
        {"1.34 x", 34, false, 0, "x"},
        {"1.34.2 ,", 34, true, 2, ","},
    };
    for (const Case& c : cases) {
        auto out = read<Release>(c.contents, release::parse);
        ASSERT_TRUE(out.value) << c.contents << ": " << out.message;
        EXPECT_EQ(out.value->minor, c.minor) << c.contents;
        EXPECT_EQ(out.value->has_patch, c.has_patch) << c.contents;
        // `1.34` and `1.34.0` differ only in has_patch, so the patch is compared only when one was
        // written.
        if (c.has_patch) {
            EXPECT_EQ(out.value->patch, c.patch) << c.contents;
        }
        EXPECT_EQ(out.next, c.next) << c.contents;
    }
}

// Minor and patch each stop at 65535, so `1.65536` and `1.34.65536` fail.
TEST_F(ReleaseParse, RejectsEveryMalformedNumberWithOneMessageOverTheGroupContents) {
    const char* cases[] = {
        "1.65536", "2.0",    "1",        "1.",         "1.34f32",  "1.3_4", "1.0e5", "\"1.34\"",
        "1.34.",   "1.34.x", "1.34.0.1", "1.34.65536", "1.34.0x1", "x",     "-1.34", "01.34",
    };
    for (const char* contents : cases) {
        auto out = read<Release>(contents, release::parse);
        EXPECT_FALSE(out.value) << contents;
        EXPECT_EQ(out.message, "expected rustc release number, like 1.31") << contents;
        EXPECT_EQ(out.covers, contents) << contents;
    }
    auto empty = read<Release>("", release::parse);
    EXPECT_EQ(empty.message, "expected rustc release number, like 1.31");
    // With no contents to point at, the error covers the parentheses themselves.
    EXPECT_EQ(empty.covers, "()");
}

}  // namespace
}  // namespace toolgate
