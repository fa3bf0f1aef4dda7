// `attr`: conditional attributes through cfg_attr, or `const` insertion.
#include <gtest/gtest.h>

#include "macro_support.hpp"
#include "selectors/expr.hpp"

namespace toolgate {
namespace {

using testing::Diagnostic;
using testing::diagnostic;
using testing::outer_attribute;
using testing::run;

// As the compiler prints tokens: the attribute is read from text, so its path
// keeps the adjacency of that text.
constexpr const char* ALLOW = "#[allow(clippy::incompatible_msrv)] ";

struct Case {
    const char* args;
    const char* item;
    std::string output;
};

TEST(AttrMacro, AddsAttributesOrConstWhenTheSelectorHolds) {
    const Case cases[] = {
        {"since(1.33), repr(packed(2))", "struct S(u8);",
         std::string(ALLOW) + "#[cfg_attr(all(), repr(packed(2)))] struct S(u8);"},
        {"before(1.33), repr(packed)", "struct S(u8);", "struct S(u8);"},
        // The attribute tokens pass on as written, trailing comma included...
        {"stable, inline, deprecated", "fn f() {}",
         std::string(ALLOW) + "#[cfg_attr(all(), inline, deprecated)] fn f() {}"},
        {"all(), inline,", "fn f() {}", std::string(ALLOW) + "#[cfg_attr(all(), inline,)] fn f() {}"},
        // ...except that invisible groups around them are opened.
        {"stable, «inline»", "fn f() {}", std::string(ALLOW) + "#[cfg_attr(all(), inline)] fn f() {}"},
        // Only the plain keyword `const` asks for insertion.
        {"stable, r#const", "fn f() {}", std::string(ALLOW) + "#[cfg_attr(all(), r#const)] fn f() {}"},
        {"stable, const", "fn f() {}", std::string(ALLOW) + "const fn f() {}"},
        {"stable, const,", "fn f() {}", std::string(ALLOW) + "const fn f() {}"},
        {"«stable», «const»", "fn f() {}", std::string(ALLOW) + "const fn f() {}"},
        // A false selector leaves the item as it was and never looks into it.
        {"nightly, const", "struct S;", "struct S;"},
        // The item's own invisible groups survive the cfg_attr path.
        {"stable, inline", "«pub» fn f() { «x» }",
         std::string(ALLOW) + "#[cfg_attr(all(), inline)] «pub» fn f() { «x» }"},
    };
    for (const Case& c : cases) {
        native::Host host;
        TokenStream out = run(host, "attr", c.args, c.item);
        EXPECT_EQ(host.print_marked(out), c.output) << c.args;
    }
}

struct ErrorCase {
    const char* args;
    const char* item;
    Diagnostic expected;
};

const std::string KEYWORDS = testing::to_string(expr::KEYWORD_LIST.str());

// The checks run in a fixed order, the first failure wins, and the arguments
// are read in full before the selector is decided.
TEST(AttrMacro, ReportsTheFirstFailingCheck) {
    const ErrorCase cases[] = {
        {"", "struct S;", {KEYWORDS, "<call_site>"}},
        {"inline", "struct S;", {KEYWORDS, "inline"}},
        {"Stable inline", "struct S;", {KEYWORDS, "Stable"}},
        {"stable", "struct S;", {"expected `,`", "<call_site>"}},
        {"stable inline", "struct S;", {"expected `,`", "inline"}},
        {"stable,", "struct S;", {"expected one or more attrs", "<call_site>"}},
        {"stable, «»", "struct S;", {"expected one or more attrs", "<call_site>"}},
        {"stable, const, inline", "fn f() {}", {"unexpected token", "inline"}},
        {"stable, const inline", "fn f() {}", {"unexpected token", "inline"}},
        {"nightly, const inline", "struct S;", {"unexpected token", "inline"}},
        {"stable, const, x", "struct S;", {"unexpected token", "x"}},
        {"stable, const", "struct S;", {"only allowed on a fn item", "const"}},
        {"stable, const", "mod m { fn f() {} }", {"only allowed on a fn item", "const"}},
    };
    for (const ErrorCase& c : cases) {
        native::Host host;
        TokenStream out = run(host, "attr", c.args, c.item);
        EXPECT_EQ(diagnostic(host, out), c.expected) << c.args << " on " << c.item << " gave " << host.print(out);
    }
}

TEST(AttrMacro, ConditionalAttributeTokens) {
    native::Host host;
    TokenStream out = run(host, "attr", "stable, repr(C)", "struct S;");
    StreamIter trees = std::move(out).into_iter();
    trees.next();  // the allow attribute: checked with the selector attributes
    trees.next();

    std::optional<Group> parens = outer_attribute(host, trees, "cfg_attr");
    ASSERT_TRUE(parens);

    StreamIter inner = parens->stream().into_iter();
    Option<TokenTree> all = inner.next(), empty = inner.next(), comma = inner.next(), repr = inner.next(),
                      c = inner.next();
    ASSERT_TRUE(all && all->is_ident("all"));
    ASSERT_TRUE(empty && empty->is_group(Delimiter::Parenthesis));
    EXPECT_TRUE(empty->group()->stream().is_empty());
    ASSERT_TRUE(comma && comma->is_punct(','));
    EXPECT_EQ(comma->punct()->spacing(), Spacing::Alone);
    for (const Option<TokenTree>* t : {&all, &empty, &comma}) EXPECT_TRUE(host.is_call_site((*t)->span()));
    // The attribute tokens keep their own spans.
    ASSERT_TRUE(repr && repr->is_ident("repr"));
    EXPECT_EQ(host.span_text(repr->span()), "repr");
    ASSERT_TRUE(c && c->is_group(Delimiter::Parenthesis));
    EXPECT_EQ(host.span_text(c->span()), "(C)");
    EXPECT_FALSE(inner.next());

    Option<TokenTree> item = trees.next();
    ASSERT_TRUE(item && item->is_ident("struct"));
    EXPECT_EQ(host.span_text(item->span()), "struct");
}

}  // namespace
}  // namespace toolgate
