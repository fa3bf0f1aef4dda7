// The selector attributes: keep the item behind the allow attribute, drop
// it, or replace it with a compile error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "macro_support.hpp"
#include "macros/expand.hpp"
#include "macros/lib.hpp"
#include "selectors/expr.hpp"

namespace toolgate {
namespace {

using testing::Diagnostic;
using testing::diagnostic;
using testing::outer_attribute;
using testing::run;

constexpr const char* ITEM = "#[inline] pub fn f() -> u8 { 1 }";
// As the compiler prints tokens: the attribute is read from text, so its path
// keeps the adjacency of that text.
constexpr const char* KEPT = "#[allow(clippy::incompatible_msrv)] #[inline] pub fn f() -> u8 { 1 }";

struct Case {
    const char* macro;
    const char* args;  // between the attribute's parentheses; "" also stands for none
    const char* output;
};

TEST(SelectorAttribute, KeepsOrDropsTheItem) {
    const Case cases[] = {
        {"stable", "", KEPT},
        {"beta", "", ""},
        {"nightly", "", ""},
        {"stable", "1.95", KEPT},
        {"stable", "1.94", ""},
        {"nightly", "2025-01-01", ""},
        {"since", "1.34", KEPT},
        {"since", "1.34,", KEPT},
        {"since", "1.96", ""},
        {"before", "1.34", ""},
        {"before", "1.96", KEPT},
        {"since", "1.95", KEPT},
        {"since", "1.95.1", ""},
        {"before", "1.034", ""},
        {"not", "nightly", KEPT},
        {"not", "stable", ""},
        {"any", "beta, stable", KEPT},
        {"any", "beta, nightly", ""},
        {"all", "stable, since(1.31)", KEPT},
        {"all", "stable, beta", ""},
        // Arguments wrapped in an invisible group read as the bare tokens.
        {"since", "«1.34»", KEPT},
    };
    for (const Case& c : cases) {
        native::Host host;
        TokenStream out = run(host, c.macro, c.args, ITEM);
        EXPECT_EQ(host.print_marked(out), c.output) << c.macro << "(" << c.args << ")";
    }
}

struct ErrorCase {
    const char* macro;
    const char* args;
    Diagnostic expected;
};

TEST(SelectorAttribute, ReplacesTheItemWithTheFirstError) {
    testing::use_fixed_date();
    const ErrorCase cases[] = {
        // No parentheses and empty ones give the same empty arguments.
        {"since", "", {"expected `(` after `since`", "<call_site>"}},
        {"before", "", {"expected `(` after `before`", "<call_site>"}},
        {"not", "", {"expected `(` after `not`", "<call_site>"}},
        {"any", "", {"expected `(` after `any`", "<call_site>"}},
        {"all", "", {"expected `(` after `all`", "<call_site>"}},
        // `beta` takes no group: the group made around the arguments is left.
        {"beta", "1.34", {"unexpected token", "<call_site>"}},
        // Errors about the argument tokens point at them.
        {"since", "beta", {"expected rustc release number like 1.85, or nightly date like 2025-02-25", "beta"}},
        {"since", "1.34 x", {"unexpected token", "x"}},
        {"since", "«1.34»«2.2»", {"unexpected token", "2.2"}},
        // One literal that is not a release still goes to the release reader.
        {"since", "1.", {"expected rustc release number, like 1.31", "1."}},
        {"before", "1.34u8", {"expected rustc release number, like 1.31", "1.34u8"}},
        {"since", "2", {"expected nightly date, like 2025-02-25", "2"}},
        {"stable", "2.0", {"expected rustc release number, like 1.31", "2.0"}},
        // An empty invisible group prints as nothing but is an argument.
        {"stable", "«»", {"expected rustc release number, like 1.31", "«»"}},
        {"not", "stable, beta", {"unexpected token", "beta"}},
        {"any", "stable beta", {"expected `,`", "beta"}},
        {"all", "Stable", {testing::to_string(expr::KEYWORD_LIST.str()), "Stable"}},
    };
    for (const ErrorCase& c : cases) {
        native::Host host;
        TokenStream out = run(host, c.macro, c.args, ITEM);
        EXPECT_EQ(diagnostic(host, out), c.expected) << c.macro << "(" << c.args << ") gave " << host.print(out);
    }
}

// Arguments that make a selector of `kind` true, false or malformed on the
// built-in 1.95.0 stable; "" stands for none.
std::vector<std::string> arguments_of(Expr::Kind kind) {
    switch (kind) {
        case Expr::Kind::Stable: return {"", "1.95", "1.94.1", "2025-01-01"};
        case Expr::Kind::Beta: return {"", "1.95"};
        case Expr::Kind::Nightly: return {"", "2025-01-01", "1.95"};
        case Expr::Kind::Since:
        case Expr::Kind::Before: return {"", "1.34", "1.95.0", "1.96", "2025-01-01", "1.34 x", "beta"};
        case Expr::Kind::Not: return {"", "stable", "nightly", "stable, beta"};
        case Expr::Kind::Any:
        case Expr::Kind::All: return {"", "beta, stable", "stable, since(1.31)", "beta nightly"};
        case Expr::Kind::Date:
        case Expr::Kind::Release: break;  // no keyword starts these alone
    }
    return {};
}

// Every SELECTOR row of the macro table, aliases too, keeps, drops or
// rejects the item exactly as `cfg!` decides the selector it names, with the
// same message.
TEST(SelectorAttribute, EveryRowDecidesAsCfgOfItsSelector) {
    testing::use_fixed_date();
#define TOOLGATE_SELECTOR_ROW(entry, text) text,
#define TOOLGATE_OTHER_ROW(entry, text)
    const char* selectors[] = {TOOLGATE_MACROS(TOOLGATE_SELECTOR_ROW, TOOLGATE_OTHER_ROW, TOOLGATE_OTHER_ROW)};
#undef TOOLGATE_SELECTOR_ROW
#undef TOOLGATE_OTHER_ROW
    for (const char* name : selectors) {
        Expr::Kind kind = expr::KEYWORDS[expr::keyword_index(Str(name, std::strlen(name)))].kind;
        std::vector<std::string> arguments = arguments_of(kind);
        EXPECT_FALSE(arguments.empty()) << name;
        for (const std::string& args : arguments) {
            native::Host host;
            std::string selector = args.empty() ? name : std::string(name) + "(" + args + ")";
            TokenStream answer = run(host, "cfg", selector, "");
            std::string decided = host.print(answer);
            TokenStream out = run(host, name, args, ITEM);
            std::string what = std::string("#[") + name + "(" + args + ")]";
            if (decided == "true" || decided == "false") {
                EXPECT_EQ(host.print_marked(out), decided == "true" ? KEPT : "") << what;
            } else {
                std::optional<Diagnostic> expected = diagnostic(host, answer), got = diagnostic(host, out);
                ASSERT_TRUE(expected && got) << what << " gave " << host.print(out);
                EXPECT_EQ(got->message, expected->message) << what;
            }
        }
    }
}

TEST(SelectorAttribute, AllowPrefixTokens) {
    native::Host host;
    TokenStream out = expand::allow_incompatible_msrv(host.lex("struct S;"));
    StreamIter trees = std::move(out).into_iter();

    std::optional<Group> parens = outer_attribute(host, trees, "allow");
    ASSERT_TRUE(parens);

    StreamIter path = parens->stream().into_iter();
    Option<TokenTree> clippy = path.next(), colon1 = path.next(), colon2 = path.next(), lint = path.next();
    ASSERT_TRUE(clippy && clippy->is_ident("clippy"));
    ASSERT_TRUE(colon1 && colon1->is_punct(':'));
    EXPECT_EQ(colon1->punct()->spacing(), Spacing::Joint);
    ASSERT_TRUE(colon2 && colon2->is_punct(':'));
    EXPECT_EQ(colon2->punct()->spacing(), Spacing::Alone);
    ASSERT_TRUE(lint && lint->is_ident("incompatible_msrv"));
    for (const Option<TokenTree>* t : {&clippy, &colon1, &colon2, &lint}) EXPECT_TRUE(host.is_call_site((*t)->span()));
    EXPECT_FALSE(path.next());

    Option<TokenTree> item = trees.next();
    ASSERT_TRUE(item && item->is_ident("struct"));
    EXPECT_EQ(host.span_text(item->span()), "struct");
}

// The item's invisible groups, at the top level and inside, come out as they
// went in, and an existing allow attribute gets another one in front.
TEST(SelectorAttribute, KeptItemIsUntouched) {
    native::Host host;
    const char* item = "«#[allow(clippy::incompatible_msrv)]» fn f() { «x» + «(y)» } «»";
    TokenStream out = run(host, "since", "1.34", item);
    EXPECT_EQ(host.print_marked(out), std::string("#[allow(clippy::incompatible_msrv)] ") + item);
}

}  // namespace
}  // namespace toolgate
