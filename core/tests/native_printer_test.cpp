// The native printer prints as proc_macro::TokenStream's Display does: each
// expected text is what rustc 1.95 printed for the same tokens built with the
// proc_macro API.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "native.hpp"

namespace toolgate {
namespace {

// Builds a stream through the host interface from words: `i:name` an
// identifier (raw ones are lexed), `p:c` a punct (`p:cj` Joint), `l:text` a
// literal lexed from its text, `s:value` Literal::string, and ( ) [ ] { } « »
// around groups.
TokenStream build(native::Host& host, const std::string& words) {
    // Words are split at whitespace, so each bracket must stand alone and no name, literal or
    // string value in a case can contain a blank.
    std::istringstream in(words);
    std::vector<std::pair<Delimiter, TokenStream>> open;
    // The bottom entry collects the result and its delimiter is not used. Entries above it are
    // groups still open, innermost last.
    open.emplace_back(Delimiter::None, TokenStream());
    // Takes just the first tree of the text, so the text must lex to at least one tree, and
    // anything after that tree is dropped.
    auto lexed = [&host](const std::string& text) { return std::move(host.lex(text)).into_iter().next().take(); };
    for (std::string w; in >> w;) {
        // Fetched anew for each word, because emplace_back can relocate the entries and a closing
        // bracket changes which entry is last.
        TokenStream& out = open.back().second;
        if (w == "(" || w == "[" || w == "{" || w == "\u00ab") {
            Delimiter d = w == "("   ? Delimiter::Parenthesis
                          : w == "[" ? Delimiter::Bracket
                          : w == "{" ? Delimiter::Brace
                                     : Delimiter::None;
            open.emplace_back(d, TokenStream());
        } else if (w == ")" || w == "]" || w == "}" || w == "\u00bb") {
            // The entry is moved out before pop_back destroys it; after that, back() is the
            // enclosing stream. The group takes its delimiter from the opening word, and the
            // closing word is not compared with it. Brackets must balance, since one closing word
            // too many would pop the bottom entry and leave no enclosing stream.
            auto [d, inner] = std::move(open.back());
            open.pop_back();
            open.back().second.push(Group(d, std::move(inner)));
        } else if (w.rfind("i:r#", 0) == 0 || w[0] == 'l') {
            // Raw identifiers have to be caught before the plain `i` branch, which would hand
            // `r#fn` to Ident as the name itself.
            out.push(lexed(w.substr(2)));
        } else if (w[0] == 'i') {
            out.push(Ident(Str(w.data() + 2, w.size() - 2), Span::call_site()));
        } else if (w[0] == 's') {
            out.push(Literal::string(Str(w.data() + 2, w.size() - 2)));
        } else {
            // The length decides the spacing: `p:+` has three characters and is Alone, `p:+j` has
            // four and is Joint.
            out.push(Punct(w[2], w.size() > 3 ? Spacing::Joint : Spacing::Alone));
        }
    }
    // A group left open would make its inner stream the result and lose everything outside it.
    return std::move(open.back().second);
}

struct PrintCase {
    const char* tokens;
    const char* printed;
};

// Neighbouring rows differ in one property. A Joint punct takes no blank after it, so `p::j p::`
// prints `::` where two Alone colons print `: :`. Identifiers are tried before `!`, `(`, `[` and
// `{`, because keywords differ there: `foo!` and `foo()`, but `if !` and `if ()`, and `fn !` yet
// `fn()`. Invisible groups print only their contents, though the blanks around them stay, so an
// empty one inside braces gives two blanks.
const PrintCase kBuiltCases[] = {
    {"i:compile_error p:! { s:message }", R"(compile_error! { "message" })"},
    {"i:compile_error p:! { s: }", R"(compile_error! { "" })"},
    {"p:# [ i:allow ( i:clippy p::j p:: i:incompatible_msrv ) ]", "#[allow(clippy :: incompatible_msrv)]"},
    {"p:# [ i:allow ( i:clippy p:: p:: i:incompatible_msrv ) ]", "#[allow(clippy : : incompatible_msrv)]"},
    {"p:# [ i:cfg_attr ( i:all ( ) p:, i:ignore ) ] i:fn i:f ( ) { }", "#[cfg_attr(all(), ignore)] fn f() {}"},
    {"i:pub i:const i:fn i:f ( ) p:-j p:> i:u8 { l:1 }", "pub const fn f() -> u8 { 1 }"},
    {"( ) [ ] { } \u00ab \u00bb", "() [] {} "},
    {"i:a \u00ab i:b p:+ i:c \u00bb i:d", "a b + c d"},
    {"\u00ab \u00ab i:a \u00bb \u00bb i:b", "a b"},
    {"p:+j i:a p:-j ( ) p:'j i:a", "+a -() 'a"},
    {"( p:+j ) i:x", "(+) x"},
    {"p:# p:! p:, p:: i:x p:, i:y", "# ! , : x, y"},
    {"i:a l:1u8 s:s l:1.5", R"(a 1u8 "s" 1.5)"},
    {"i:r#fn i:x", "r#fn x"},
    {"( [ i:a ] { i:b i:c } )", "([a] { b c })"},
    {"p:$ i:x p:& p:&", "$x & &"},
    {"i:if p:! i:if ( ) i:if [ ] i:if { }", "if ! if () if [] if {}"},
    {"i:foo p:! i:foo ( ) i:foo [ ] i:foo { }", "foo! foo() foo [] foo {}"},
    {"i:union p:! i:union ( ) i:union [ ] i:union { }", "union! union() union [] union {}"},
    {"i:macro_rules p:! i:macro_rules ( )", "macro_rules! macro_rules()"},
    {"i:fn p:! i:fn ( ) i:Self p:! i:Self ( ) i:pub p:! i:pub ( )", "fn ! fn() Self ! Self() pub ! pub()"},
    {"i:self p:! i:self ( ) i:crate ( ) i:true ( ) i:_ p:! i:_ ( )", "self ! self () crate () true () _ ! _ ()"},
    {"i:r#if p:! i:r#if ( )", "r#if! r#if()"},
    {"l:1 ( ) ( ) ( ) l:1 p:!", "1 () () () 1 !"},
    {"i:a p:. i:b p:. l:0 p:. ( ) p:. p:+ p:. p:.", "a.b.0.(). + . ."},
    {"i:a p:. \u00ab i:b \u00bb \u00ab i:c \u00bb p:. \u00ab i:d \u00bb p:,", "a.b c.d,"},
    {"( ) p:, l:1 p:; p:+ p:, p:; p:; \u00ab i:x \u00bb p:;", "(), 1; + , ; ; x;"},
    {"p:$ ( ) p:$ l:1 p:$ i:r#fn p:$ p:$ i:crate", "$ () $ 1 $r#fn $ $crate"},
    {"p:# ( ) p:# { } p:# p:! [ ] p:# \u00ab [ ] \u00bb", "# () # {} # ! [] # []"},
    {"{ i:a } { { } } { \u00ab \u00bb }", "{ a } { {} } {  }"},
    {"\u00ab p:+j \u00bb p:+ \u00ab \u00bb", "+ + "},
    {"\u00ab p:+j \u00bb i:x p:-j \u00ab p:- \u00bb", "+ x --"},
    {"p:' i:a p:'j i:r#a", "' a 'r#a"},
    {"s:a s:b l:'c' l:b\"d\"", R"("a" "b" 'c' b"d")"},
};

TEST(NativePrinter, PrintsBuiltStreamsAsRustc) {
    native::Host host;
    for (const PrintCase& c : kBuiltCases) {
        SCOPED_TRACE(c.tokens);
        EXPECT_EQ(host.print(build(host, c.tokens)), c.printed);
    }
    // Each built stream is a temporary that dies with its own EXPECT_EQ statement, so no handle
    // may remain once the loop is done.
    EXPECT_EQ(host.live_handles(), 0u);
}

// Trees handed out by iteration lose the spacing they had in the source (as
// proc_macro::TokenTree values do); a group's inner stream keeps it.
TEST(NativePrinter, IteratedTreesPrintWithoutSourceSpacing) {
    native::Host host;
    const char* source = "fn f(){a+b} x.y +a ::z";
    TokenStream lexed = host.lex(source);
    // Has to run before into_iter consumes the stream. It shows that the source spacing is still
    // there before iteration.
    EXPECT_EQ(host.print(lexed), source);
    TokenStream rebuilt;
    StreamIter trees = std::move(lexed).into_iter();
    // take() empties `t`, and the loop step then assigns the next tree to it, so each tree is
    // moved into `rebuilt` exactly once.
    for (Option<TokenTree> t = trees.next(); t; t = trees.next()) rebuilt.push(t.take());
    // `+a` becomes `+ a` and `::z` becomes `:: z`, while `a+b` inside the braces stays as written
    // because it belongs to the group's inner stream.
    EXPECT_EQ(host.print(rebuilt), "fn f() { a+b } x.y + a :: z");
}

TEST(NativePrinter, MarkedPrintingShowsInvisibleGroups) {
    native::Host host;
    // Has an invisible group with an empty one nested in it, and another inside parentheses.
    // Unmarked, the empty one leaves only its blank, hence the two blanks before `(c)`.
    TokenStream s = build(host, "i:a \u00ab i:b \u00ab \u00bb \u00bb ( \u00ab i:c \u00bb )");
    EXPECT_EQ(host.print_marked(s), "a \u00abb \u00ab\u00bb\u00bb (\u00abc\u00bb)");
    EXPECT_EQ(host.print(s), "a b  (c)");
}

using namespace std::string_view_literals;

// The value is a string_view so that it can hold a NUL: `"nul\0x"sv` has five characters, where a
// plain C string would end after three.
struct EscapeCase {
    std::string_view value;
    const char* literal;
};

// Literal::string as rustc escapes it.
const EscapeCase kEscapes[] = {
    {"a\"b", R"("a\"b")"},
    {"back\\slash", R"("back\\slash")"},
    {"it's", R"("it's")"},
    {"tab\tnl\ncr\r", R"("tab\tnl\ncr\r")"},
    {"nul\0x"sv, R"("nul\0x")"},
    {"\u00e9 \u00fc \u65e5\u672c \U0001F600", "\"\u00e9 \u00fc \u65e5\u672c \U0001F600\""},
    {"\x7f\u0080\u00a0\u00ad\u200b", R"("\u{7f}\u{80}\u{a0}\u{ad}\u{200b}")"},
    {"\u0301x\u0301", R"("\u{301}x\u{301}")"},
    {"\x1b\u2028\ufeff\ue000\U0010FFFF", R"("\u{1b}\u{2028}\u{feff}\u{e000}\u{10ffff}")"},
    {"{}", R"("{}")"},
    {"", R"("")"},
    // Not UTF-8: read as U+FFFD, as String::from_utf8_lossy does.
    {"a\xff"
     "b\xe2\x82",
     "\"a\ufffdb\ufffd\""},
};

TEST(NativePrinter, EscapesStringLiteralsAsRustc) {
    native::Host host;
    for (const EscapeCase& c : kEscapes) {
        SCOPED_TRACE(c.literal);
        // The length is passed explicitly so that an embedded NUL reaches the escaping instead of
        // ending the value.
        Literal l = Literal::string(Str(c.value.data(), c.value.size()));
        EXPECT_EQ(std::string(l.text().data(), l.text().size()), c.literal);
    }
}

}  // namespace
}  // namespace toolgate
