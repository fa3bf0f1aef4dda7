// The allocation helper: failures return null and mark the invocation, and
// the containers stay whole when they cannot grow.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/alloc.hpp"
#include "support/text.hpp"
#include "support/vec.hpp"

namespace toolgate {
namespace {

bool always_fail() {
    return true;
}

// Fails every allocation of the core while it lives.
struct NoMemory {
    NoMemory() { alloc::fault_injector = always_fail; }
    ~NoMemory() { alloc::fault_injector = nullptr; }
};

TEST(Alloc, ASizeThatOverflowsIsRefusedAndMarksTheScope) {
    alloc::FailureScope scope;
    EXPECT_EQ(alloc::allocate<std::uint64_t>(SIZE_MAX / 4), nullptr);
    EXPECT_EQ(alloc::allocate<char[3]>(SIZE_MAX / 2), nullptr);
    EXPECT_TRUE(scope.failed());
}

TEST(Alloc, ScopesNest) {
    alloc::FailureScope outer;
    {
        alloc::FailureScope inner;
        void* p = alloc::allocate<int>(4);
        ASSERT_NE(p, nullptr);
        alloc::release(p);
        EXPECT_FALSE(inner.failed());
        EXPECT_EQ(alloc::allocate<int>(SIZE_MAX), nullptr);
        EXPECT_TRUE(inner.failed());
    }
    EXPECT_TRUE(outer.failed());
    alloc::FailureScope fresh;
    EXPECT_FALSE(fresh.failed());
}

TEST(Alloc, ContainersThatCannotGrowKeepWhatTheyHeld) {
    alloc::FailureScope scope;
    Vec<Text> texts;
    ASSERT_TRUE(texts.push(Text(Str("kept"))));
    Text text(Str("abc"));
    Text dropped(Str("dropped"));
    std::size_t more = 0;
    {
        NoMemory none;
        // Pushes go on into the room the first allocation made, then fail.
        while (more < 100 && texts.push(Text(Str("x")))) ++more;
        EXPECT_FALSE(texts.push(std::move(dropped)));
        EXPECT_EQ(dropped.str(), Str("dropped"));  // still the caller's
        text.append(Str("a text longer than the room the first allocation made"));
    }
    EXPECT_TRUE(scope.failed());
    EXPECT_GT(more, 0u);
    EXPECT_LT(more, 100u);
    EXPECT_EQ(texts.size(), more + 1);
    EXPECT_EQ(texts[0].str(), Str("kept"));
    EXPECT_EQ(text.str(), Str("abc"));
}

// Growth by doubling, by exactly what a long append needs, and one byte at a
// time keeps every byte in place.
TEST(Alloc, TextKeepsItsBytesAsItGrows) {
    alloc::FailureScope scope;
    Text text;
    std::string expected;
    for (std::size_t piece = 1; piece <= 40; ++piece) {
        std::string part(piece * 3, static_cast<char>('a' + piece % 26));
        text.append(Str(part.data(), part.size())).push('.');
        expected += part + ".";
    }
    text.append_decimal(7, 3);
    expected += "007";
    EXPECT_EQ(std::string(text.str().data(), text.size()), expected);
    EXPECT_FALSE(scope.failed());
}

}  // namespace
}  // namespace toolgate
