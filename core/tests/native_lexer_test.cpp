// The native lexer tokenizes as rustc does: each case's token dump and
// printed form are what proc_macro reported for the same text (rustc 1.95).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "native.hpp"

namespace toolgate {
namespace {

// One word per token: `i:` identifier, `l:` literal, `p:` punct (`j` when
// Joint); groups as their delimiters, « » for invisible ones.
void dump(const TokenStream& stream, std::string& out) {
    StreamIter trees = stream.clone().into_iter();
    for (Option<TokenTree> tree = trees.next(); tree; tree = trees.next()) {
        if (!out.empty()) out += ' ';
        if (const Group* g = tree->group()) {
            static const char* const kOpen[] = {"(", "{", "[", "\u00ab"};
            static const char* const kClose[] = {")", "}", "]", "\u00bb"};
            int d = static_cast<int>(g->delimiter());
            out += kOpen[d];
            dump(g->stream(), out);
            out += ' ';
            out += kClose[d];
        } else if (const Ident* i = tree->ident()) {
            out += "i:" + std::string(i->text().data(), i->text().size());
        } else if (const Literal* l = tree->literal()) {
            out += "l:" + std::string(l->text().data(), l->text().size());
        } else {
            const Punct* p = tree->punct();
            out += "p:";
            out += static_cast<char>(p->as_char());
            if (p->spacing() == Spacing::Joint) out += 'j';
        }
    }
}

std::string dump(const TokenStream& stream) {
    std::string out;
    dump(stream, out);
    return out;
}

struct LexCase {
    const char* text;
    const char* tokens;
    // The compiler's printing; null where it differs on purpose (the
    // compiler prints a doc comment as written, this host as the attribute).
    const char* printed;
};

const LexCase kRustcCases[] = {
    {"1.34.2", "l:1.34 p:. l:2", "1.34.2"},
    {"1.", "l:1.", "1."},
    {"1..2", "l:1 p:.j p:. l:2", "1..2"},
    {"1.foo", "l:1 p:. i:foo", "1.foo"},
    {"1.0f32", "l:1.0f32", "1.0f32"},
    {"1u8", "l:1u8", "1u8"},
    {"0x7e9", "l:0x7e9", "0x7e9"},
    {"1e10", "l:1e10", "1e10"},
    {"1.0e-3", "l:1.0e-3", "1.0e-3"},
    {"1.e3", "l:1 p:. i:e3", "1.e3"},
    {"0b101", "l:0b101", "0b101"},
    {"1_000", "l:1_000", "1_000"},
    {"01", "l:01", "01"},
    {"1.2.3.4", "l:1.2 p:. l:3.4", "1.2.3.4"},
    {"0.", "l:0.", "0."},
    {"1.0.", "l:1.0 p:.", "1.0."},
    {"x.0.1", "i:x p:. l:0.1", "x.0.1"},
    {"1 .2", "l:1 p:. l:2", "1.2"},
    {"r#fn", "i:r#fn", "r#fn"},
    {"r#type x", "i:r#type i:x", "r#type x"},
    {"'a", "p:'j i:a", "'a"},
    {"'static", "p:'j i:static", "'static"},
    {"'a: loop {}", "p:'j i:a p:: i:loop { }", "'a: loop {}"},
    {"&'a T", "p:& p:'j i:a i:T", "&'a T"},
    {"+'a", "p:+ p:'j i:a", "+'a"},
    {"'a'", "l:'a'", "'a'"},
    {R"~('\n')~", R"~(l:'\n')~", R"~('\n')~"},
    {"b'x'", "l:b'x'", "b'x'"},
    {R"~("a\"b")~", R"~(l:"a\"b")~", R"~("a\"b")~"},
    {R"~(r#"x"#)~", R"~(l:r#"x"#)~", R"~(r#"x"#)~"},
    {R"~(r##"a"#b"##)~", R"~(l:r##"a"#b"##)~", R"~(r##"a"#b"##)~"},
    {R"~(b"bytes")~", R"~(l:b"bytes")~", R"~(b"bytes")~"},
    {R"~(br#"q"#)~", R"~(l:br#"q"#)~", R"~(br#"q"#)~"},
    {R"~(c"cstr")~", R"~(l:c"cstr")~", R"~(c"cstr")~"},
    {R"~("s"suffix)~", R"~(l:"s"suffix)~", R"~("s"suffix)~"},
    {"'c'x", "l:'c'x", "'c'x"},
    {R"~('\'')~", R"~(l:'\'')~", R"~('\'')~"},
    {"\"multi\nline\"", "l:\"multi\nline\"", "\"multi\nline\""},
    {"\"line \\\n   continued\"", "l:\"line \\\n   continued\"", "\"line \\\n   continued\""},
    {"..", "p:.j p:.", ".."},
    {"...", "p:.j p:.j p:.", "..."},
    {"..=", "p:.j p:.j p:=", "..="},
    {"::", "p::j p::", "::"},
    {"a::b ::c", "i:a p::j p:: i:b p::j p:: i:c", "a::b ::c"},
    {"->", "p:-j p:>", "->"},
    {"+=", "p:+j p:=", "+="},
    {"#![a]", "p:#j p:! [ i:a ]", "#![a]"},
    {"a+-b", "i:a p:+j p:- i:b", "a+-b"},
    {"$x", "p:$ i:x", "$x"},
    {"a . b", "i:a p:. i:b", "a.b"},
    {"<<=", "p:<j p:<j p:=", "<<="},
    {"+ a", "p:+ i:a", "+ a"},
    {"+a", "p:+ i:a", "+a"},
    {"a +b", "i:a p:+ i:b", "a +b"},
    {"(+)x", "( p:+ ) i:x", "(+)x"},
    {"(a [b {c}])", "( i:a [ i:b { i:c } ] )", "(a [b {c}])"},
    {"( )", "( )", "()"},
    {"{ c}", "{ i:c }", "{ c }"},
    {"{c }", "{ i:c }", "{c}"},
    {"fn f(){a+b}", "i:fn i:f ( ) { i:a p:+ i:b }", "fn f(){a+b}"},
    {"f (x)", "i:f ( i:x )", "f(x)"},
    {"let (a) = (1)", "i:let ( i:a ) p:= ( l:1 )", "let (a) = (1)"},
    {"if !x", "i:if p:! i:x", "if !x"},
    {"x !y", "i:x p:! i:y", "x!y"},
    {"r#if !x", "i:r#if p:! i:x", "r#if!x"},
    {R"~(compile_error ! { "message" })~", R"~(i:compile_error p:! { l:"message" })~", R"~(compile_error! { "message" })~"},
    {"#[allow(clippy::incompatible_msrv)] fn f() {}", "p:# [ i:allow ( i:clippy p::j p:: i:incompatible_msrv ) ] i:fn i:f ( ) { }", "#[allow(clippy::incompatible_msrv)] fn f() {}"},
    {"a // line\n b", "i:a i:b", "a b"},
    {"a /* block /* nested */ still */ b", "i:a i:b", "a b"},
    {"x/* c */y", "i:x i:y", "x y"},
    {"/// doc\nfn f(){}", R"~(p:# [ i:doc p:= l:" doc" ] i:fn i:f ( ) { })~", nullptr},
    {"//! inner doc\nx", R"~(p:# p:! [ i:doc p:= l:" inner doc" ] i:x)~", nullptr},
    {"/** block doc */ x", R"~(p:# [ i:doc p:= l:" block doc " ] i:x)~", nullptr},
    {"//// not doc\nx", "i:x", "x"},
    {"/*** not doc */ x", "i:x", "x"},
    {"/**/ x", "i:x", "x"},
    {"/// doc \"quoted\" \\ back 'single' \t tab\nx", R"~(p:# [ i:doc p:= l:" doc \"quoted\" \\ back \'single\' \t tab" ] i:x)~", nullptr},
    {"é日本", "i:é日本", "é日本"},
};

TEST(NativeLexer, TokenizesAsRustc) {
    native::Host host;
    for (const LexCase& c : kRustcCases) {
        SCOPED_TRACE(c.text);
        TokenStream s = host.lex(c.text);
        EXPECT_EQ(dump(s), c.tokens);
        if (c.printed) {
            EXPECT_EQ(host.print(s), c.printed);
        }
    }
    EXPECT_EQ(host.live_handles(), 0u);
}

TEST(NativeLexer, InvisibleGroupsAreWrittenWithGuillemets) {
    native::Host host;
    TokenStream s = host.lex("a \u00ab b \u00ab\u00bb (c) \u00bb d");
    EXPECT_EQ(dump(s), "i:a \u00ab i:b \u00ab \u00bb ( i:c ) \u00bb i:d");
    EXPECT_EQ(host.print(s), "a b  (c) d");
    EXPECT_EQ(host.print_marked(s), "a \u00abb \u00ab\u00bb (c)\u00bb d");
}

TEST(NativeLexer, SpansAreByteRangesOfTheSource) {
    native::Host host;
    host.lex("unrelated text first");
    TokenStream s = host.lex("f(1.34, \u00abx\u00bb) 'a");
    StreamIter trees = std::move(s).into_iter();
    std::vector<std::string> texts;
    for (Option<TokenTree> t = trees.next(); t; t = trees.next()) texts.push_back(host.span_text(t->span()));
    EXPECT_EQ(texts, (std::vector<std::string>{"f", "(1.34, \u00abx\u00bb)", "'", "a"}));
}

TEST(NativeLexer, DocCommentTokensCarryTheCommentSpan) {
    native::Host host;
    TokenStream s = host.lex("x /// note\ny");
    StreamIter trees = std::move(s).into_iter();
    trees.next();
    Option<TokenTree> pound = trees.next();
    Option<TokenTree> attr = trees.next();
    EXPECT_EQ(host.span_text(pound->span()), "/// note");
    EXPECT_EQ(host.span_text(attr->span()), "/// note");
    EXPECT_EQ(host.print(*attr), R"([doc = " note"])");
}

struct BadCase {
    const char* text;
    const char* message;
};

// Inputs rustc rejects, with rustc's message.
const BadCase kRejected[] = {
    {"(", "this file contains an unclosed delimiter at byte 0"},
    {"a )", "unexpected closing delimiter: `)` at byte 2"},
    {"(]", "mismatched closing delimiter: `]` at byte 1"},
    {"{ ( }", "mismatched closing delimiter: `}` at byte 4"},
    {"\u00ab)", "mismatched closing delimiter: `)` at byte 2"},
    {"'", "unterminated character literal at byte 0"},
    {"\"open", "unterminated double quote string at byte 0"},
    {"r#\"open\"", "unterminated raw string at byte 0"},
    {"/* open /* */", "unterminated block comment at byte 0"},
    {"r#_", "`_` cannot be a raw identifier at byte 0"},
    {"r#self", "`self` cannot be a raw identifier at byte 0"},
    {"a\"s\"", "prefix `a` is unknown at byte 0"},
    {"0x", "no valid digits found for number at byte 0"},
    {"1e", "expected at least one digit in exponent at byte 0"},
    {"0.1e", "expected at least one digit in exponent at byte 0"},
    {"0b2", "invalid digit for a base 2 literal at byte 0"},
    {"0x1.5", "hexadecimal float literal is not supported at byte 0"},
    {"'ab'", "character literal may only contain one codepoint at byte 0"},
    {"'0a", "lifetimes cannot start with a number at byte 0"},
    {"'''", "character constant must be escaped: `'` at byte 0"},
    {"\"\\q\"", "unknown character escape at byte 0"},
    {"x \\", "unknown start of token: \\ at byte 2"},
    {"\u00a0", "unknown start of token: \u00a0 at byte 0"},
};

TEST(NativeLexer, RejectsWhatRustcRejects) {
    native::Host host;
    for (const BadCase& c : kRejected) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(host.try_lex(c.text).has_value());
        try {
            host.lex(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("lex error: ") + c.message);
        }
    }
    EXPECT_EQ(host.live_handles(), 0u);
}

}  // namespace
}  // namespace toolgate
