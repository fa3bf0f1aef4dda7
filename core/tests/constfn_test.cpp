// Inserting `const` ahead of the qualifier run before the first top-level `fn`.
#include <gtest/gtest.h>

#include "constfn.hpp"
#include "macro_support.hpp"

namespace toolgate {
namespace {

// A span that is neither the call site nor any token of the item.
Span marker_span(native::Host& host) {
    StreamIter trees = host.lex("MARK").into_iter();
    return trees.next()->span();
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
        // After it, a fragment (an invisible group at the top level, which
        // the compiler would read as bare tokens) of several trees goes in
        // parentheses and one of a single tree is that tree; the groups
        // inside the item's groups are left alone.
        {"«pub unsafe» fn «f» () { «x» }", "pub const unsafe fn f () { «x» }"},
        {"«#[inline]» «» «extern \"C\"» fn f() {}", "#[inline] const extern \"C\" fn f() {}"},
        {"pub fn get() -> &'static «dyn Tr + Sync» «{ V }»", "pub const fn get() -> & 'static (dyn Tr + Sync) { V }"},
        {"fn f<T: «std::fmt::Debug»>() where «Vec<T>»: Copy «» {}",
         "const fn f < T : (std::fmt::Debug) > () where (Vec<T>) : Copy {}"},
        {"fn f() -> ««u8»» {}", "const fn f() -> u8 {}"},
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
    const Case cases[] = {{"async", Qualifiers::Async},   {"unsafe", Qualifiers::Unsafe},
                          {"extern", Qualifiers::Extern}, {"r#async", Qualifiers::Plain},
                          {"Unsafe", Qualifiers::Plain},  {"const", Qualifiers::Plain}};
    for (const Case& c : cases) {
        StreamIter trees = host.lex(c.ident).into_iter();
        EXPECT_EQ(qualifiers::from_ident(*trees.next()->ident()), c.level) << c.ident;
    }
}

}  // namespace
}  // namespace toolgate
