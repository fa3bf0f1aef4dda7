// Compile errors: the range an Error covers and its `compile_error!` rendering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/error.hpp"
#include "diagnostics/result.hpp"
#include "macro_support.hpp"
#include "native.hpp"

namespace toolgate {
namespace {

std::string text(Str s) {
    return std::string(s.data(), s.size());
}

// Empty when the source has no tree. The callers use the result unchecked, so they must pass at
// least one token.
Option<TokenTree> first_tree(native::Host& host, const char* source) {
    return std::move(host.lex(source)).into_iter().next();
}

// `literal` holds the token's source text, with its quotes and escapes, not the message it stands
// for.
struct Rendered {
    std::vector<std::string> spans;  // the path, !, the braces, the literal
    Spacing bang_spacing;
    std::string literal;
    std::size_t top_level = 0;
    std::size_t in_braces = 0;
};

// Walks a clone, so the caller can still print or reuse `out`. The order of the `next` calls
// matters: `compile_error_path` has to consume the whole path for the following tree to be the
// `!`. The count starts at 8 for the trees taken by then: two colons, `core`, two colons,
// `compile_error`, `!` and the braces. The loop adds one for whatever trails them, so a result of
// 8 means that nothing follows.
Rendered inspect(native::Host& host, const TokenStream& out) {
    Rendered r;
    StreamIter trees = out.clone().into_iter();
    Option<TokenTree> name = testing::compile_error_path(trees);
    Option<TokenTree> bang = trees.next();
    Option<TokenTree> braces = trees.next();
    r.top_level = 8;
    for (; trees.next();) ++r.top_level;
    EXPECT_TRUE(name);
    EXPECT_TRUE(bang->is_punct('!'));
    EXPECT_TRUE(braces->is_group(Delimiter::Brace));
    r.bang_spacing = bang->punct()->spacing();
    StreamIter inside = braces->group()->stream().into_iter();
    Option<TokenTree> literal = inside.next();
    r.in_braces = 1;
    for (; inside.next();) ++r.in_braces;
    r.literal = text(literal->literal()->text());
    for (const TokenTree* t : {&*name, &*bang, &*braces, &*literal}) r.spans.push_back(host.span_text(t->span()));
    return r;
}

Result<int> number(int n, Str fault) {
    if (n < 0) return Error::new_(Span::call_site(), fault);
    return n;
}

// Two TG_TRYs on one line, as one macro expands them.
#define TWO_TRIES(a, first, b, second) \
    TG_TRY(int a, first);              \
    TG_TRY(int b, second)

// Both tries expand on one source line, so helper names built from the line number alone would
// collide here. `a` and `b` are declared in this scope and must stay visible to the return.
Result<int> sum(int x, int y) {
    TWO_TRIES(a, number(x, "first"), b, number(y, "second"));
    return a + b;
}

// With -1 for both arguments the message is "first": the earlier failure returns before the second
// call is made.
TEST(Error, TryTakesEachValueOrReturnsTheFirstError) {
    native::Host host;
    EXPECT_EQ(sum(2, 3).value(), 5);
    EXPECT_EQ(text(sum(-1, -1).error().message()), "first");
    EXPECT_EQ(text(sum(2, -1).error().message()), "second");
}

TEST(Error, NewPutsTheWholeRenderingOnOneSpan) {
    // The inner block destroys the error and its rendering before the handles are counted.
    native::Host host;
    {
        Span at = first_tree(host, "oops")->span();
        Error e = Error::new_(at, Str("expected `(`"));
        EXPECT_EQ(e.begin().raw().id, e.end().raw().id);
        EXPECT_EQ(text(e.message()), "expected `(`");
        TokenStream out = std::move(e).into_compile_error();
        EXPECT_EQ(host.print(out), R"(:: core :: compile_error! { "expected `(`" })");
        Rendered r = inspect(host, out);
        EXPECT_EQ(r.spans, (std::vector<std::string>{"oops", "oops", "oops", "oops"}));
        EXPECT_EQ(r.bang_spacing, Spacing::Alone);
        EXPECT_EQ(r.top_level, 8u);
        EXPECT_EQ(r.in_braces, 1u);
    }
    EXPECT_EQ(host.live_handles(), 0u);
}

// The path and the `!` carry the begin span, the braces and the literal the end span.
TEST(Error, New2SplitsTheRenderingBetweenBeginAndEnd) {
    native::Host host;
    StreamIter trees = host.lex("first second").into_iter();
    Span begin = trees.next()->span();
    Span end = trees.next()->span();
    Rendered r = inspect(host, Error::new2(begin, end, Text(Str("owned"))).into_compile_error());
    EXPECT_EQ(r.spans, (std::vector<std::string>{"first", "first", "second", "second"}));
    EXPECT_EQ(r.literal, R"("owned")");
}

// The span runs from the first tree inside the delimiters to the last, so `[1 - 2 - 3]` gives 1
// and 3. An empty group has no such trees and is covered itself, as `()`. An invisible group
// counts as one tree, even when empty: both ends of `(«x y»)` are the whole `«x y»`.
TEST(Error, GroupCoversTheContents) {
    struct Case {
        const char* group;
        const char* begin;
        const char* end;
    };
    const Case cases[] = {
        {"()", "()", "()"},
        {"(x)", "x", "x"},
        {"(a, b)", "a", "b"},
        {"[1 - 2 - 3]", "1", "3"},
        {"(\u00abx y\u00bb)", "\u00abx y\u00bb", "\u00abx y\u00bb"},
        {"(\u00ab\u00bb)", "\u00ab\u00bb", "\u00ab\u00bb"},
        {"(\u00aba\u00bb b \u00abc d\u00bb)", "\u00aba\u00bb", "\u00abc d\u00bb"},
        {"((a) (b))", "(a)", "(b)"},
    };
    native::Host host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        Group g = first_tree(host, c.group).take().into_group();
        Error e = Error::group(std::move(g), Str("bad"));
        EXPECT_EQ(host.span_text(e.begin()), c.begin);
        EXPECT_EQ(host.span_text(e.end()), c.end);
        EXPECT_EQ(text(e.message()), "bad");
    }
    EXPECT_EQ(host.live_handles(), 0u);
}

// Here the invisible group has no source text of its own, and both ends come out as the call site.
// `e` is still alive when the handles are counted, so zero also shows that an error holds no host
// handle.
TEST(Error, GroupOverAnInvisibleGroupBuiltAroundNothing) {
    native::Host host;
    TokenStream inner;
    inner.push(host.invisible_group(host.lex("x y")));
    Error e = Error::group(Group(Delimiter::Parenthesis, std::move(inner)), Text(Str("owned")));
    EXPECT_TRUE(host.is_call_site(e.begin()));
    EXPECT_TRUE(host.is_call_site(e.end()));
    EXPECT_EQ(host.live_handles(), 0u);
}

TEST(Error, MessagesRenderAsValidStringLiterals) {
    struct Case {
        const char* message;
        const char* printed;
    };
    const Case cases[] = {
        {"", R"(:: core :: compile_error! { "" })"},
        {"say \"hi\"", R"(:: core :: compile_error! { "say \"hi\"" })"},
        {"C:\\path\\", R"(:: core :: compile_error! { "C:\\path\\" })"},
        {"it's", R"(:: core :: compile_error! { "it's" })"},
        {"line\nbreak\ttab", R"(:: core :: compile_error! { "line\nbreak\ttab" })"},
        {"caf\u00e9 \u2014 \u65e5", ":: core :: compile_error! { \"caf\u00e9 \u2014 \u65e5\" }"},
        {"\x01\u200b", R"(:: core :: compile_error! { "\u{1}\u{200b}" })"},
    };
    native::Host host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Error e = Error::new_(Span::call_site(), Str(c.message, std::char_traits<char>::length(c.message)));
        // Read before the next statement, which moves the error into its rendering.
        EXPECT_EQ(text(e.message()), c.message);
        EXPECT_EQ(host.print(std::move(e).into_compile_error()), c.printed);
    }
    EXPECT_EQ(host.live_handles(), 0u);
}

}  // namespace
}  // namespace toolgate
