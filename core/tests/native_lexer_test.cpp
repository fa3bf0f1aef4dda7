// The native lexer tokenizes as rustc does: each case's token dump and
// printed form are what proc_macro reported for the same text (rustc 1.95).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "native.hpp"

namespace toolgate {
namespace {

using namespace std::literals;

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
    {R"~(compile_error ! { "message" })~", R"~(i:compile_error p:! { l:"message" })~",
     R"~(compile_error! { "message" })~"},
    {"#[allow(clippy::incompatible_msrv)] fn f() {}",
     "p:# [ i:allow ( i:clippy p::j p:: i:incompatible_msrv ) ] i:fn i:f ( ) { }",
     "#[allow(clippy::incompatible_msrv)] fn f() {}"},
    {"a // line\n b", "i:a i:b", "a b"},
    {"a /* block /* nested */ still */ b", "i:a i:b", "a b"},
    {"x/* c */y", "i:x i:y", "x y"},
    {"/// doc\nfn f(){}", R"~(p:# [ i:doc p:= l:" doc" ] i:fn i:f ( ) { })~", nullptr},
    {"//! inner doc\nx", R"~(p:# p:! [ i:doc p:= l:" inner doc" ] i:x)~", nullptr},
    {"/** block doc */ x", R"~(p:# [ i:doc p:= l:" block doc " ] i:x)~", nullptr},
    {"//// not doc\nx", "i:x", "x"},
    {"/*** not doc */ x", "i:x", "x"},
    {"/**/ x", "i:x", "x"},
    {"/// doc \"quoted\" \\ back 'single' \t tab\nx",
     R"~(p:# [ i:doc p:= l:" doc \"quoted\" \\ back \'single\' \t tab" ] i:x)~", nullptr},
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

// Source files as the compiler reads them: the byte order mark, a first line
// `#!...`, CRLF, identifier classes and normalization form C. Tokens only:
// the compiler prints these as written.
const LexCase kSourceCases[] = {
    {"#!/bin/sh\nfn f(){}", "i:fn i:f ( ) { }", nullptr},
    {"#!", "", nullptr},
    {"#! /// doc\n[x]", "[ i:x ]", nullptr},
    {"#! [x]", "p:#j p:! [ i:x ]", nullptr},
    {"#! // plain\n /* plain */ [x]", "p:#j p:! [ i:x ]", nullptr},
    {"x\n#!/bin/sh", "i:x p:#j p:!j p:/ i:bin p:/ i:sh", nullptr},
    {"\xEF\xBB\xBF"
     "fn",
     "i:fn", nullptr},
    {"\xEF\xBB\xBF#!/bin/sh\r\nx", "i:x", nullptr},
    {"\"a\r\nb\" r\"a\r\nb\"", "l:\"a\nb\" l:r\"a\nb\"", nullptr},
    {"\"a\\\r\n   b\"", "l:\"a\\\n   b\"", nullptr},
    {"/** a\r\n b */ //! c\r\nx", R"~(p:# [ i:doc p:= l:" a\n b " ] p:# p:! [ i:doc p:= l:" c" ] i:x)~", nullptr},
    {"a\rb", "i:a i:b", nullptr},
    // Combining marks continue identifiers, and are composed where they can be.
    {"R\u00e9sum\u00e9 Re\u0301sume\u0301", "i:R\u00e9sum\u00e9 i:R\u00e9sum\u00e9", nullptr},
    {"\u0932\u0902\u091a \u212b \u0958", "i:\u0932\u0902\u091a i:\u00c5 i:\u0915\u093c", nullptr},
    {"\u1100\u1161\u11a8 \U00011382\U000113C9", "i:\uac01 i:\U00011383", nullptr},
    {"a\u0323\u0307 q\u0307\u0323", "i:\u1ea1\u0307 i:q\u0323\u0307", nullptr},
    {"'e\u0301 r#e\u0301 'r#e\u0301", "p:'j i:\u00e9 i:r#\u00e9 p:'j i:r#\u00e9", nullptr},
    {"\"x\"e\u0301", "l:\"x\"e\u0301", nullptr},
    {"a\u200d \u2139 a\u00b7b", "i:a\u200d i:\u2139 i:a\u00b7b", nullptr},
    {"'r#a r#a#b", "p:'j i:r#a i:r#a p:# i:b", nullptr},
    {"'a'b 1.0_ 1_u8 \"\"s", "l:'a'b l:1.0_ l:1_u8 l:\"\"s", nullptr},
    {R"~("\u{10FFFF}" '\x7f' b"\xff" c"\xff\u{e9}é" '\u{1F600}')~",
     R"~(l:"\u{10FFFF}" l:'\x7f' l:b"\xff" l:c"\xff\u{e9}é" l:'\u{1F600}')~", nullptr},
};

TEST(NativeLexer, ReadsSourceFilesAsRustc) {
    native::Host host;
    for (const LexCase& c : kSourceCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dump(host.lex(c.text)), c.tokens);
    }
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

// Through a byte order mark and CRLF, spans stay byte ranges of the text as
// given, offset by what the host lexed before it.
TEST(NativeLexer, SpanRangesAreOffsetsIntoTheHostsSource) {
    native::Host host;
    host.lex("first");
    std::size_t base = host.source_size();
    EXPECT_EQ(base, 5u);
    TokenStream s = host.lex(
        "\xEF\xBB\xBF"
        "a\r\n\"x\r\ny\" (b)");
    StreamIter trees = std::move(s).into_iter();
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (Option<TokenTree> t = trees.next(); t; t = trees.next()) ranges.push_back(*host.span_range(t->span()));
    using R = std::pair<std::size_t, std::size_t>;
    EXPECT_EQ(ranges, (std::vector<R>{R{base + 3, base + 4}, R{base + 6, base + 12}, R{base + 13, base + 16}}));
    EXPECT_EQ(host.span_range(Span::call_site()), std::nullopt);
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
    std::string_view text;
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
    {"'''", "character constant must be escaped: `'` at byte 1"},
    {"\"\\q\"", "unknown character escape at byte 1"},
    {"x \\", "unknown start of token: \\ at byte 2"},
    {"\u00a0", "unknown start of token: \u00a0 at byte 0"},
    // Text that is not UTF-8: a bad byte, an overlong form, a surrogate, past
    // U+10FFFF, a cut sequence, and one after a long ASCII run.
    {"a\xff", "stream did not contain valid UTF-8 at byte 1"},
    {"\xC0\x80", "stream did not contain valid UTF-8 at byte 0"},
    {"\xED\xA0\x80", "stream did not contain valid UTF-8 at byte 0"},
    {"\xF4\x90\x80\x80", "stream did not contain valid UTF-8 at byte 0"},
    {"// \xE2\x82", "stream did not contain valid UTF-8 at byte 3"},
    {"/* 0123456789 */ \xE2\x28\xA1", "stream did not contain valid UTF-8 at byte 17"},
    // Only one byte order mark, and only first.
    {"\xEF\xBB\xBF\xEF\xBB\xBFx", "unknown start of token: \ufeff at byte 3"},
    // Characters outside the identifier classes, emoji among them.
    {"a\u00a7", "unknown start of token: \u00a7 at byte 1"},
    {"\u0301a", "unknown start of token: \u0301 at byte 0"},
    {"a\U0001F600", "unknown start of token: \U0001F600 at byte 1"},
    {"\u037e", "unknown start of token: \u037e at byte 0"},
    // Carriage returns that are not part of CRLF, where the compiler refuses them.
    {"/// a\rb", "bare CR not allowed in doc-comment at byte 5"},
    {"/// a\r\r\n", "bare CR not allowed in doc-comment at byte 5"},
    {"/** a\rb */", "bare CR not allowed in block doc-comment at byte 0"},
    {"\"a\rb\"", "bare CR not allowed in string, use `\\r` instead at byte 2"},
    {"r\"a\rb\"", "bare CR not allowed in raw string at byte 3"},
    {"\"\\\rb\"", "unknown character escape at byte 1"},
    // Literal contents the compiler refuses.
    {"'\t'", "character constant must be escaped: `\\t` at byte 1"},
    {"'\\x80'", "out of range hex escape at byte 1"},
    {"\"\\x8\"", "numeric character escape is too short at byte 1"},
    {"\"\\u{110000}\"", "invalid unicode character escape at byte 1"},
    {"\"\\u{D800}\"", "invalid unicode character escape at byte 1"},
    {"\"\\u{0000041}\"", "overlong unicode escape at byte 1"},
    {"\"\\u{}\"", "empty unicode escape at byte 1"},
    {"\"\\u{_1}\"", "invalid start of unicode escape: `_` at byte 1"},
    {"\"\\u41\"", "incorrect unicode escape sequence at byte 1"},
    {"b\"\\u{41}\"", "unicode escape in byte string at byte 2"},
    {"b\"\u00e9\"", "non-ASCII character in byte string literal at byte 2"},
    {"b'\u00e9'", "non-ASCII character in byte literal at byte 2"},
    {"br\"\u00e9\"", "non-ASCII character in raw byte string literal at byte 3"},
    {"c\"\\0\"", "null characters in C string literals are not supported at byte 2"},
    {"c\"\\u{0}\"", "null characters in C string literals are not supported at byte 2"},
    {"cr\"a\0\""sv, "null characters in C string literals are not supported at byte 4"},
    {"\"a\"_", "underscore literal suffix is not allowed at byte 3"},
    {"b''", "empty byte literal at byte 2"},
    // Reserved prefixes and raw lifetimes.
    {"a#b", "prefix `a` is unknown at byte 0"},
    {"c'x'", "prefix `c` is unknown at byte 0"},
    {"'ab#c", "prefix `'ab` is unknown at byte 0"},
    {"'r#self", "`self` cannot be a raw lifetime at byte 0"},
    {"'r#ab'", "character literal may only contain one codepoint at byte 0"},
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
