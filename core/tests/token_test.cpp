// The seven token parsers: what each accepts, its message and span, and what
// it leaves in the cursor.
#include <gtest/gtest.h>

#include <string>

#include "native.hpp"
#include "tokens/token.hpp"

namespace toolgate {
namespace {

// Selects the branch of run(), and with it how a row's arg and value are read. An enumerator
// without a branch there would yield an empty Outcome, which a success row with an empty value
// would pass.
enum class Op { Paren, Punct, Literal, OptionalParen, OptionalPunct, OptionalKeyword, End };

// One parser call on freshly lexed input. A null message marks a success row, where value is
// compared and span is ignored; otherwise message and span are compared and value is ignored. The
// leftover tokens are checked either way.
struct Case {
    Op op;
    const char* input;
    const char* arg;      // introducer, punct character or keyword
    const char* value;    // on success: the token taken, the keyword's span, "present" or "absent"
    const char* message;  // on failure
    const char* span;     // on failure: the text the error covers
    const char* rest;     // the tokens left, one by one
};

// The test branches on the pointer, so success must be null; an empty string would count as an
// expected failure.
const char* const kOk = nullptr;

const Case kCases[] = {
    {Op::Paren, "(1.34) x", "since", "(1.34)", kOk, "", "x"},
    {Op::Paren, "\u00ab(1.34)\u00bb", "since", "(1.34)", kOk, "", ""},
    {Op::Paren, "", "since", "", "expected `(` after `since`", "since", ""},
    {Op::Paren, "\u00ab\u00bb", "r#since", "", "expected `(` after `r#since`", "r#since", ""},
    {Op::Paren, "[1.34]", "since", "", "expected `(`", "[1.34]", "[1.34]"},
    {Op::Paren, "{1.34} x", "since", "", "expected `(`", "{1.34}", "{ 1.34 } x"},
    {Op::Paren, "1.34", "since", "", "expected `(`", "1.34", "1.34"},

    {Op::Punct, ", x", ",", "", kOk, "", "x"},
    {Op::Punct, "\u00ab,\u00bb x", ",", "", kOk, "", "x"},
    {Op::Punct, ",, x", ",", "", kOk, "", ", x"},
    {Op::Punct, "-1", "-", "", kOk, "", "1"},
    {Op::Punct, "beta gamma", ",", "", "expected `,`", "beta", "gamma"},
    {Op::Punct, "(,)", ",", "", "expected `,`", "(,)", ""},
    {Op::Punct, "", ",", "", "expected `,`", "<call_site>", ""},
    {Op::Punct, "\u00ab\u00bb", "-", "", "expected `-`", "<call_site>", ""},

    {Op::Literal, "1.34 x", "", "1.34", kOk, "", "x"},
    {Op::Literal, R"("text")", "", R"("text")", kOk, "", ""},
    {Op::Literal, "\u00abb'x'\u00bb", "", "b'x'", kOk, "", ""},
    {Op::Literal, "x y", "", "", "expected literal", "x", "y"},
    {Op::Literal, "(1)", "", "", "expected literal", "(1)", ""},
    {Op::Literal, "", "", "", "expected literal", "<call_site>", ""},

    {Op::OptionalParen, "(a) b", "", "(a)", kOk, "", "b"},
    {Op::OptionalParen, "\u00ab(a)\u00bb", "", "(a)", kOk, "", ""},
    {Op::OptionalParen, "[a] b", "", "absent", kOk, "", "[a] b"},
    {Op::OptionalParen, "\u00abx\u00bb", "", "absent", kOk, "", "x"},
    {Op::OptionalParen, "", "", "absent", kOk, "", ""},

    {Op::OptionalPunct, ".. x", ".", "present", kOk, "", ". x"},
    {Op::OptionalPunct, "\u00ab.\u00bb 2", ".", "present", kOk, "", "2"},
    {Op::OptionalPunct, "x", ".", "absent", kOk, "", "x"},
    {Op::OptionalPunct, ", x", ".", "absent", kOk, "", ", x"},
    {Op::OptionalPunct, "", ".", "absent", kOk, "", ""},

    {Op::OptionalKeyword, "const fn", "const", "const", kOk, "", "fn"},
    {Op::OptionalKeyword, "\u00abconst\u00bb", "const", "const", kOk, "", ""},
    {Op::OptionalKeyword, "r#const", "const", "absent", kOk, "", "r#const"},
    {Op::OptionalKeyword, "Const", "const", "absent", kOk, "", "Const"},
    {Op::OptionalKeyword, "\"const\"", "const", "absent", kOk, "", "\"const\""},
    {Op::OptionalKeyword, "", "const", "absent", kOk, "", ""},

    {Op::End, "", "", "", kOk, "", ""},
    {Op::End, "\u00ab\u00bb \u00ab\u00ab\u00bb\u00bb", "", "", kOk, "", ""},
    {Op::End, "x y", "", "", "unexpected token", "x", "y"},
    {Op::End, "\u00ab\u00bb \u00ab(a)\u00bb", "", "", "unexpected token", "(a)", ""},
};

// Brings the parsers' different return types to one shape. A punct or end success carries no
// token, so both fields stay empty.
struct Outcome {
    std::string value;
    Option<Error> error;
};

Outcome run(native::Host& host, const Case& c, IterImpl& iter) {
    // Serves Group and Literal results alike: the token is printed back through a one-token
    // stream, so rows can compare plain text.
    auto taken = [&host](auto&& result) -> Outcome {
        if (!result.ok()) return Outcome{"", result.take_error()};
        return Outcome{host.print(TokenStream(TokenTree(result.take()))), Option<Error>()};
    };
    auto flag = [](bool present) { return Outcome{present ? "present" : "absent", Option<Error>()}; };
    switch (c.op) {
        case Op::Paren: {
            // Lexing arg gives the introducer a span of its own, which the error covers when no
            // token follows. The arg must therefore begin with an identifier; "r#since" keeps its
            // prefix in the message.
            Ident introducer = std::move(host.lex(c.arg)).into_iter().next().take().into_ident();
            return taken(token::parse_paren(iter, introducer));
        }
        case Op::Punct: {
            Result<void> r = token::parse_punct(iter, c.arg[0]);
            return r.ok() ? Outcome{} : Outcome{"", r.take_error()};
        }
        case Op::Literal: return taken(token::parse_literal(iter));
        case Op::OptionalParen: {
            Option<Group> g = token::parse_optional_paren(iter);
            if (!g) return flag(false);
            return Outcome{host.print(TokenStream(TokenTree(g.take()))), Option<Error>()};
        }
        case Op::OptionalPunct: return flag(token::parse_optional_punct(iter, c.arg[0]));
        case Op::OptionalKeyword: {
            Option<Span> span = token::parse_optional_keyword(iter, Str(c.arg, std::char_traits<char>::length(c.arg)));
            if (!span) return flag(false);
            // Returning the span's text rather than a fixed word also proves that the span covers
            // just the keyword: "const fn" must give "const".
            return Outcome{host.span_text(*span), Option<Error>()};
        }
        case Op::End: {
            Result<void> r = token::parse_end(iter);
            return r.ok() ? Outcome{} : Outcome{"", r.take_error()};
        }
    }
    return Outcome{};
}

TEST(Token, ParsersReadCheckAndReport) {
    // One host serves all rows and outlives each row's iterator and outcome, so the handle count
    // after the loop covers the whole table.
    native::Host host;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.input) + " with " + c.arg);
        IterImpl iter = iter::new_(host.lex(c.input));
        Outcome out = run(host, c, iter);
        if (c.message) {
            // Must be an ASSERT, since the next lines dereference the error; the other checks let
            // the remaining rows run.
            ASSERT_TRUE(out.error.has_value());
            EXPECT_EQ(std::string(out.error->message().data(), out.error->message().size()), c.message);
            // Equal ids mean the error covers a single span, so comparing the text of begin()
            // alone is enough.
            EXPECT_EQ(out.error->begin().raw().id, out.error->end().raw().id);
            EXPECT_EQ(host.span_text(out.error->begin()), c.span);
        } else {
            // The streamed message is evaluated only when the expectation fails, that is, when
            // there is an error to dereference.
            EXPECT_FALSE(out.error.has_value())
                << std::string(out.error->message().data(), out.error->message().size());
            EXPECT_EQ(out.value, c.value);
        }
        std::string rest;
        // Drains the cursor, joining top-level tokens with one space; a group counts as one token
        // and is printed whole.
        for (Option<TokenTree> t = iter.next(); t; t = iter.next())
            rest += (rest.empty() ? "" : " ") + host.print(TokenStream(t.take()));
        EXPECT_EQ(rest, c.rest);
    }
    EXPECT_EQ(host.live_handles(), 0u);
}

// A parser that does not match leaves the very token it looked at.
TEST(Token, OptionalParsersLeaveTheCursorUnchanged) {
    native::Host host;
    // A bracket group suits none of the three parsers: it is no parenthesis, no punct and no
    // keyword.
    IterImpl iter = iter::new_(host.lex("[x]"));
    const TokenTree* before = iter.peek();
    // The id is copied now because the last check takes the token out of the cursor, after which
    // the peeked pointer should not be relied on.
    std::uint32_t span = before->span().raw().id;
    EXPECT_FALSE(token::parse_optional_paren(iter));
    EXPECT_FALSE(token::parse_optional_punct(iter, '.'));
    EXPECT_FALSE(token::parse_optional_keyword(iter, Str("x")));
    EXPECT_EQ(iter.peek(), before);
    EXPECT_EQ(iter.next()->span().raw().id, span);
}

}  // namespace
}  // namespace toolgate
