// The token cursor: invisible groups opened in place, one token of look-ahead.
#include <gtest/gtest.h>

#include <string>

#include "native.hpp"
#include "tokens/iter.hpp"

namespace toolgate {
namespace {

// Every token the cursor yields, printed one by one and joined with spaces.
std::string drain(native::Host& host, IterImpl& iter) {
    std::string out;
    // An empty option marks the end, so the cursor is used up afterwards.
    for (Option<TokenTree> t = iter.next(); t; t = iter.next()) {
        if (!out.empty()) out += ' ';
        // Each token is printed in a stream of its own, and an invisible group would show its
        // marks, so one left unopened cannot go unnoticed.
        out += host.print_marked(TokenStream(t.take()));
    }
    return out;
}

TEST(Iter, OpensInvisibleGroupsInPlace) {
    struct Case {
        const char* input;
        const char* yielded;
    };
    // The escapes are « and », the marks of an invisible group. Empty groups, nested ones too, are
    // skipped without ending the input, and groups inside parentheses or brackets stay closed.
    const Case cases[] = {
        {"", ""},
        {"\u00ab\u00bb \u00ab\u00ab\u00bb\u00bb", ""},
        {"\u00ab\u00aba\u00bb\u00bb b", "a b"},
        {"a \u00abb \u00abc\u00bb d\u00bb e", "a b c d e"},
        {"\u00ab(1.34)\u00bb", "(1.34)"},
        {"(\u00abx\u00bb) [\u00aby\u00bb]", "(\u00abx\u00bb) [\u00aby\u00bb]"},
        {"\u00ab\u00bb x \u00ab\u00bb", "x"},
    };
    native::Host host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        IterImpl iter = iter::new_(host.lex(c.input));
        EXPECT_EQ(drain(host, iter), c.yielded);
    }
    EXPECT_EQ(host.live_handles(), 0u);
}

TEST(Iter, ParenthesizedGroupsAreOpenedOnlyByTheirOwnCursor) {
    native::Host host;
    IterImpl outer = iter::new_(host.lex("(\u00abx\u00bb y)"));
    Option<TokenTree> group = outer.next();
    ASSERT_TRUE(group->is_group(Delimiter::Parenthesis));
    IterImpl inner = iter::new_(group->group()->stream());
    EXPECT_EQ(drain(host, inner), "x y");
    // Reading the contents through `inner` gives the outer cursor nothing more to yield.
    EXPECT_FALSE(outer.next());
}

TEST(Iter, PeekShowsWhatNextReturns) {
    native::Host host;
    {
        IterImpl iter = iter::new_(host.lex("\u00aba\u00bb b"));
        const TokenTree* first = iter.peek();
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->is_ident("a"));
        // The same pointer again: peeking twice does not advance.
        EXPECT_EQ(iter.peek(), first);
        EXPECT_TRUE(iter.peek()->is_ident("a"));
        EXPECT_TRUE(iter.next()->is_ident("a"));
        EXPECT_TRUE(iter.peek()->is_ident("b"));
        EXPECT_TRUE(iter.next()->is_ident("b"));
        // The end is stable: asking again keeps giving nothing.
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(iter.next());
            EXPECT_EQ(iter.peek(), nullptr);
        }
    }
    {
        // Dropped with a token still peeked.
        IterImpl iter = iter::new_(host.lex("a \u00abb\u00bb"));
        iter.next();
        // This peek has already opened the group and holds `b`, which the cursor must release when
        // it goes out of scope.
        EXPECT_TRUE(iter.peek()->is_ident("b"));
    }
    EXPECT_EQ(host.live_handles(), 0u);
}

// Draining the cursor into a stream splices the contents of invisible groups.
TEST(Iter, DrainedTokensFormAFlatStream) {
    native::Host host;
    IterImpl iter = iter::new_(host.lex("x, \u00abinline, \u00abcold\u00bb\u00bb (\u00aby\u00bb)"));
    // Skip `x` and its comma, so that draining starts in mid-stream.
    iter.next();
    iter.next();
    TokenStream rest;
    for (Option<TokenTree> t = iter.next(); t; t = iter.next()) rest.push(t.take());
    // Both outer groups are gone, while the one inside the parentheses survives because its parent
    // is pushed whole.
    EXPECT_EQ(host.print_marked(rest), "inline, cold(\u00aby\u00bb)");
}

}  // namespace
}  // namespace toolgate
