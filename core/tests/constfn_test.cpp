// Inserting `const` ahead of the qualifier run before the first top-level `fn`,
// and the fragments after it going back with their meaning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "macro_support.hpp"
#include "macros/constfn.hpp"

namespace toolgate {
namespace {

// A span that is neither the call site nor any token of the item.
Span marker_span(native::Host& host) {
    StreamIter trees = host.lex("MARK").into_iter();
    return trees.next()->span();
}

// The trees of `stream`, one space apart, groups in their delimiters («» for
// an invisible one): the shape of the tokens, whatever their spacing.
std::string shape(const TokenStream& stream) {
    std::string text;
    StreamIter trees = stream.clone().into_iter();
    for (Option<TokenTree> tree = trees.next(); tree; tree = trees.next()) {
        if (!text.empty()) text += ' ';
        if (const Group* group = tree->group()) {
            // In the order of Delimiter's values.
            static const char* const delimiters[][2] = {{"(", ")"}, {"{", "}"}, {"[", "]"}, {"«", "»"}};
            const char* const* pair = delimiters[static_cast<int>(group->delimiter())];
            text += pair[0] + shape(group->stream()) + pair[1];
        } else if (const Punct* punct = tree->punct()) {
            text += static_cast<char>(punct->as_char());
        } else if (const Ident* ident = tree->ident()) {
            text += testing::to_string(ident->text());
        } else {
            text += testing::to_string(tree->literal()->text());
        }
    }
    return text;
}

TEST(InsertConst, GoesBeforeTheQualifierRunAheadOfFn) {
    struct Case {
        const char* item;
        const char* output;
    };
    const Case cases[] = {
        {"fn f() {}", "const fn f() {}"},
        {"#[inline] pub async unsafe extern \"C\" fn f() {}",
         "#[inline] pub const async unsafe extern \"C\" fn f() {}"},
        {"pub(crate) unsafe fn f() {}", "pub(crate) const unsafe fn f() {}"},
        {"extern fn f() {}", "const extern fn f() {}"},
        {"unsafe extern fn f() {}", "const unsafe extern fn f() {}"},
        {"async extern \"C\" fn f() {}", "const async extern \"C\" fn f() {}"},
        {"gen fn f() {}", "const gen fn f() {}"},
        {"pub async gen unsafe fn f() {}", "pub const async gen unsafe fn f() {}"},
        {"gen async fn f() {}", "gen async const fn f() {}"},
        {"pub safe fn f();", "pub const safe fn f();"},
        {"unsafe safe fn f();", "unsafe safe const fn f();"},
        // A qualifier that does not climb breaks the run; a new one starts after it.
        {"unsafe async fn f() {}", "unsafe async const fn f() {}"},
        {"async async fn f() {}", "async async const fn f() {}"},
        {"extern \"C\" unsafe fn f() {}", "extern \"C\" unsafe const fn f() {}"},
        {"unsafe async unsafe fn f() {}", "unsafe async const unsafe fn f() {}"},
        {"extern \"C\" \"D\" fn f() {}", "extern \"C\" \"D\" const fn f() {}"},
        {"async \"C\" fn f() {}", "async \"C\" const fn f() {}"},
        {"unsafe pub fn f() {}", "unsafe pub const fn f() {}"},
        // An existing `const` is an ordinary token.
        {"const fn f() {}", "const const fn f() {}"},
        {"const unsafe fn f() {}", "const const unsafe fn f() {}"},
        // The first top-level `fn` decides, whatever item it belongs to.
        {"type F = fn();", "type F = const fn();"},
        {"impl T for S { fn f() {} } fn g() {}", "impl T for S { fn f() {} } const fn g() {}"},
        // Raw identifiers are neither `fn` nor qualifiers.
        {"r#fn unsafe fn f() {}", "r#fn const unsafe fn f() {}"},
        {"unsafe r#extern fn f() {}", "unsafe r#extern const fn f() {}"},
        // Invisible groups before `fn` are opened to find the qualifiers.
        {"«pub unsafe» fn «f» () { «x» }", "pub const unsafe fn f () { «x» }"},
        {"«#[inline]» «» «extern \"C\"» fn f() {}", "#[inline] const extern \"C\" fn f() {}"},
        // A `fn` inside an opened group: the rest of that group follows it.
        {"«pub» «fn f» () {}", "pub const fn f () {}"},
    };
    for (const Case& c : cases) {
        native::Host host;
        Result<TokenStream> out = constfn::insert_const(host.lex(c.item), marker_span(host));
        ASSERT_TRUE(out.ok()) << c.item << ": " << testing::to_string(out.error().message());
        EXPECT_EQ(host.print_marked(out.value()), host.print_marked(host.lex(c.output))) << c.item;
    }
}

// After `fn`, a fragment (an invisible group at the top level, which the
// compiler reads as its bare tokens) goes back as its tokens, and in
// parentheses where they would bind differently with their neighbours; the
// groups inside the item's groups are left alone.
TEST(InsertConst, FragmentsAfterFnKeepTheirMeaning) {
    struct Case {
        const char* item;
        const char* output;
    };
    const Case cases[] = {
        // Bare tokens: lifetimes, paths, const arguments, whole types.
        {"fn a<«'a»>(x: &«'a» u8) -> &«'a» u8 {}", "const fn a<'a>(x: &«'a» u8) -> &'a u8 {}"},
        {"fn f<T>() where T: «'static» {}", "const fn f<T>() where T: 'static {}"},
        {"fn f<T: ?«core::marker::Sized» + «Send»>() {}", "const fn f<T: ?core::marker::Sized + Send>() {}"},
        {"fn f() -> Foo<«-1»> {}", "const fn f() -> Foo<-1> {}"},
        {"fn f() -> Option<«Vec<u8>»> where «Vec<u8>»: Sized {}",
         "const fn f() -> Option<Vec<u8>> where Vec<u8>: Sized {}"},
        {"fn f() -> «impl Tr + Send» {}", "const fn f() -> impl Tr + Send {}"},
        {"fn f(x: u8) -> «dyn Tr + Send» «{ x }»", "const fn f(x: u8) -> dyn Tr + Send { x }"},
        {"fn f() -> Box<«dyn Tr + Send»> {}", "const fn f() -> Box<dyn Tr + Send> {}"},
        {"fn f() -> <«dyn Tr + Sync» as Tr2>::Out where «dyn Tr + Sync»: Tr2 {}",
         "const fn f() -> <dyn Tr + Sync as Tr2>::Out where dyn Tr + Sync: Tr2 {}"},
        {"fn f() -> impl «a::Tr» + Send {}", "const fn f() -> impl a::Tr + Send {}"},
        {"fn f() -> &'static «Vec<u8>» {}", "const fn f() -> &'static Vec<u8> {}"},
        {"fn f() -> &'static Box<«dyn Tr + Sync»> {}", "const fn f() -> &'static Box<dyn Tr + Sync> {}"},
        {"fn f() -> ««u8»» {}", "const fn f() -> u8 {}"},
        {"fn f() -> u8 «» {}", "const fn f() -> u8 {}"},
        // A type with bounds where a type without them goes.
        {"fn f() -> &'static «dyn Tr + Sync» {}", "const fn f() -> &'static (dyn Tr + Sync) {}"},
        {"fn f() -> &«impl Tr + Send» {}", "const fn f() -> &(impl Tr + Send) {}"},
        {"fn f() -> &&mut «dyn Tr + Send» {}", "const fn f() -> &&mut (dyn Tr + Send) {}"},
        {"fn f<'a>() -> &«'a» mut «dyn Tr + 'a» {}", "const fn f<'a>() -> &'a mut (dyn Tr + 'a) {}"},
        {"fn f() -> (*const «dyn Tr + Send», *mut «dyn Tr»)",
         "const fn f() -> (*const «dyn Tr + Send», *mut «dyn Tr»)"},
        {"fn f() -> *const «dyn Tr + Send» {}", "const fn f() -> *const (dyn Tr + Send) {}"},
        {"fn f() -> *mut «dyn Tr + Send» {}", "const fn f() -> *mut (dyn Tr + Send) {}"},
        {"fn f() -> fn() -> «dyn Tr + Send» {}", "const fn f() -> fn() -> (dyn Tr + Send) {}"},
        {"fn f<F: Fn(u8) -> «dyn Tr + Send»>() {}", "const fn f<F: Fn(u8) -> (dyn Tr + Send)>() {}"},
        {"fn f() where F: for<'a> Fn(&'a u8) -> «dyn Tr + Send» {}",
         "const fn f() where F: for<'a> Fn(&'a u8) -> (dyn Tr + Send) {}"},
        {"fn f() -> Box<dyn Fn() -> «dyn Tr + Send»> {}", "const fn f() -> Box<dyn Fn() -> (dyn Tr + Send)> {}"},
        {"fn f<T: Tr<Out = «Vec<u8>»>>() -> &«u8» {}", "const fn f<T: Tr<Out = Vec<u8>>>() -> &u8 {}"},
        // The `>` of `->` closes no angle bracket; a fragment that starts
        // with a fragment holds more than it.
        {"fn f() -> &'static «Box<dyn Fn() -> u8 + Send>» {}",
         "const fn f() -> &'static Box<dyn Fn() -> u8 + Send> {}"},
        {"fn f() -> &'static ««Tr» + Send» {}", "const fn f() -> &'static («Tr» + Send) {}"},
        // A bound that ends in a `dyn`/`impl` type, ahead of `+`.
        {"fn f<T: «Fn() -> &'static dyn Tr» + Send>() {}", "const fn f<T: (Fn() -> &'static dyn Tr) + Send>() {}"},
        {"fn f<'a, T: «Fn() -> impl Tr» + 'a>() {}", "const fn f<'a, T: (Fn() -> impl Tr) + 'a>() {}"},
        {"fn f() -> impl «Fn() -> &'static dyn Tr» «+ Send» {}",
         "const fn f() -> impl (Fn() -> &'static dyn Tr) + Send {}"},
        {"fn f<T: «Fn() -> &'static dyn Tr»>() where T: «Fn() -> Box<dyn Tr>» + Send {}",
         "const fn f<T: Fn() -> &'static dyn Tr>() where T: Fn() -> Box<dyn Tr> + Send {}"},
        {"fn f<T: «Fn() -> &'static u8» + Send>() {}", "const fn f<T: Fn() -> &'static u8 + Send>() {}"},
        // The bound's modifiers go inside the parentheses with it.
        {"fn f<F>() where F: for<'a> «Fn(&'a u8) -> &'a dyn Tr» + Send {}",
         "const fn f<F>() where F: (for<'a> Fn(&'a u8) -> &'a dyn Tr) + Send {}"},
        {"fn f() -> impl for<'a, 'b> «Fn(&'a u8) -> &'a dyn Tr» + 'static {}",
         "const fn f() -> impl (for<'a, 'b> Fn(&'a u8) -> &'a dyn Tr) + 'static {}"},
        {"fn f<F: [const] async «Fn() -> &'static dyn Tr» + Send>() {}",
         "const fn f<F: ([const] async Fn() -> &'static dyn Tr) + Send>() {}"},
        {"fn f<F: Tr + ~const «Fn() -> &'static dyn Tr» + Send>() {}",
         "const fn f<F: Tr + (~const Fn() -> &'static dyn Tr) + Send>() {}"},
        {"fn f<F: for<'a> «Fn(&'a u8) -> &'a u8» + Send, const N: «usize»>() {}",
         "const fn f<F: for<'a> Fn(&'a u8) -> &'a u8 + Send, const N: usize>() {}"},
        {"fn f() -> [u8; 2] where for<'a> «&'a dyn Tr»: Tr {}",
         "const fn f() -> [u8; 2] where for<'a> &'a dyn Tr: Tr {}"},
        {"fn f() -> for<'a> fn(&'a u8) -> «dyn Tr + Send» {}",
         "const fn f() -> for<'a> fn(&'a u8) -> (dyn Tr + Send) {}"},
        // Fragments inside fragments: each decided where it lands.
        {"fn f() -> «&'static «dyn Tr + Sync»» {}", "const fn f() -> &'static (dyn Tr + Sync) {}"},
        {"fn f() -> &'static ««dyn Tr + Sync»» {}", "const fn f() -> &'static (dyn Tr + Sync) {}"},
        {"fn f() -> «Box<«dyn Tr + Sync»>» {}", "const fn f() -> Box<dyn Tr + Sync> {}"},
        {"fn f<T: «Fn() -> «&'static dyn Tr»» + Send>() {}", "const fn f<T: (Fn() -> «&'static dyn Tr») + Send>() {}"},
        {"fn f<T: «Fn() -> «&'static dyn Tr»» «» + Send>() {}",
         "const fn f<T: (Fn() -> «&'static dyn Tr») + Send>() {}"},
        {"fn f<T: «Fn() -> «&'static dyn Tr»»>() {}", "const fn f<T: Fn() -> &'static dyn Tr>() {}"},
    };
    for (const Case& c : cases) {
        native::Host host;
        Result<TokenStream> out = constfn::insert_const(host.lex(c.item), marker_span(host));
        ASSERT_TRUE(out.ok()) << c.item << ": " << testing::to_string(out.error().message());
        EXPECT_EQ(shape(out.value()), shape(host.lex(c.output))) << c.item;
    }
}

// Fragments forwarded through many macros nest as deep as the compiler lets
// them; the groups are opened with a stack, never with native recursion.
TEST(InsertConst, FragmentsNestedDeeplyAfterFn) {
    const std::size_t depth = 100000;
    struct Case {
        const char* level;  // what each level holds ahead of the next one
        std::string output;
    };
    const Case cases[] = {
        {"", "const fn f() -> & (dyn Tr + Sync) {}"},
        {"& ", "const fn f() -> &" + std::string(depth, '&') + " (dyn Tr + Sync) {}"},
    };
    for (const Case& c : cases) {
        std::string item = "fn f() -> &";
        for (std::size_t i = 0; i < depth; ++i) item += std::string("«") + c.level;
        item += "«dyn Tr + Sync»";
        for (std::size_t i = 0; i < depth; ++i) item += "»";
        item += " {}";
        native::Host host;
        Result<TokenStream> out = constfn::insert_const(host.lex(item), marker_span(host));
        ASSERT_TRUE(out.ok()) << c.level;
        // Not EXPECT_EQ: the texts are too long to show.
        EXPECT_TRUE(shape(out.value()) == shape(host.lex(c.output))) << c.level;
    }
}

TEST(InsertConst, TheNewConstCarriesTheGivenSpanAndTheRestKeepTheirs) {
    native::Host host;
    Result<TokenStream> out = constfn::insert_const(host.lex("pub unsafe fn f() {}"), marker_span(host));
    ASSERT_TRUE(out.ok());
    StreamIter trees = out.take().into_iter();
    const char* expected[] = {"pub", "MARK", "unsafe", "fn", "f", "()", "{}"};
    for (const char* text : expected) {
        Option<TokenTree> tree = trees.next();
        ASSERT_TRUE(tree) << text;
        EXPECT_EQ(host.span_text(tree->span()), text);
    }
    EXPECT_FALSE(trees.next());
}

TEST(InsertConst, ParenthesesAroundAFragmentCarryItsSpan) {
    native::Host host;
    Result<TokenStream> out = constfn::insert_const(host.lex("fn f() -> &«dyn Tr + Send» {}"), marker_span(host));
    ASSERT_TRUE(out.ok());
    std::vector<std::string> parentheses;
    StreamIter trees = out.take().into_iter();
    for (Option<TokenTree> tree = trees.next(); tree; tree = trees.next()) {
        if (tree->is_group(Delimiter::Parenthesis)) parentheses.push_back(host.span_text(tree->span()));
    }
    EXPECT_EQ(parentheses, (std::vector<std::string>{"()", "«dyn Tr + Send»"}));
}

TEST(InsertConst, RejectsItemsWithoutTopLevelFn) {
    for (const char* item : {"", "«»", "struct S;", "mod m { fn f() {} }", "r#fn f() {}", "unsafe extern \"C\""}) {
        native::Host host;
        Result<TokenStream> out = constfn::insert_const(host.lex(item), marker_span(host));
        ASSERT_FALSE(out.ok()) << item;
        EXPECT_EQ(testing::to_string(out.error().message()), "only allowed on a fn item") << item;
        EXPECT_EQ(host.span_text(out.error().begin(), out.error().end()), "MARK") << item;
    }
}

TEST(Qualifiers, FromIdentByExactText) {
    native::Host host;
    struct Case {
        const char* ident;
        Qualifiers level;
    };
    const Case cases[] = {{"async", Qualifiers::Async}, {"gen", Qualifiers::Gen},       {"unsafe", Qualifiers::Unsafe},
                          {"safe", Qualifiers::Unsafe}, {"extern", Qualifiers::Extern}, {"r#async", Qualifiers::Plain},
                          {"r#gen", Qualifiers::Plain}, {"Unsafe", Qualifiers::Plain},  {"const", Qualifiers::Plain}};
    for (const Case& c : cases) {
        StreamIter trees = host.lex(c.ident).into_iter();
        EXPECT_EQ(qualifiers::from_ident(*trees.next()->ident()), c.level) << c.ident;
    }
}

}  // namespace
}  // namespace toolgate
