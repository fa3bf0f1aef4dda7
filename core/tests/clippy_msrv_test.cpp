// The selector attributes with clippy's msrv marking switched on: a kept item
// carries `#[clippy::msrv = "R"]` (R the least release at which its selector
// holds) when R is above the crate's rust-version, nothing when it is not,
// and the allow attribute when the selector sets no lower release.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "expand.hpp"
#include "macro_support.hpp"

namespace toolgate {
namespace {

using testing::run;

constexpr const char* ITEM = "#[inline] pub fn f() -> u8 { 1 }";
constexpr const char* ALLOW = "#[allow(clippy::incompatible_msrv)] ";

// Switches the marking on and sets CARGO_PKG_RUST_VERSION (unset for
// nullptr) for one test, restoring both afterwards.
class ClippyMsrv : public ::testing::Test {
protected:
    ClippyMsrv() : saved_switch_(expand::clippy_msrv) {
        if (const char* old = std::getenv("CARGO_PKG_RUST_VERSION")) saved_minimum_ = old;
        expand::clippy_msrv = true;
    }
    ~ClippyMsrv() override {
        expand::clippy_msrv = saved_switch_;
        set_minimum(saved_minimum_ ? saved_minimum_->c_str() : nullptr);
    }
    static void set_minimum(const char* rust_version) {
        if (rust_version)
            setenv("CARGO_PKG_RUST_VERSION", rust_version, 1);
        else
            unsetenv("CARGO_PKG_RUST_VERSION");
    }

    native::Host host;

private:
    bool saved_switch_;
    std::optional<std::string> saved_minimum_;
};

TEST_F(ClippyMsrv, MarksKeptItemsByTheirLeastRelease) {
    struct Case {
        const char* macro;
        const char* args;
        const char* rust_version;  // nullptr: unset
        std::string prefix;        // in front of the item; the item is kept in every case
    };
    const std::string msrv_1_60 = "#[clippy::msrv = \"1.60\"] ";
    const Case cases[] = {
        // Above the crate's minimum: clippy checks the item against its gate.
        {"since", "1.60", "1.56", msrv_1_60},
        {"since", "1.60.0", "1.56", msrv_1_60},
        {"since", "1.60.2", "1.60.1", "#[clippy::msrv = \"1.60.2\"] "},
        {"all", "since(1.60), before(1.96)", "1.56", msrv_1_60},
        {"not", "before(1.60)", "1.56.3", msrv_1_60},
        {"any", "since(1.70), stable(1.60)", "1.56", msrv_1_60},
        {"stable", "1.95", "1.56", "#[clippy::msrv = \"1.95\"] "},
        // No minimum (unset, empty, unreadable) counts as none.
        {"since", "1.60", nullptr, msrv_1_60},
        {"since", "1.60", "", msrv_1_60},
        {"since", "1.60", "one", msrv_1_60},
        // At or below the crate's minimum: its own minimum applies.
        {"since", "1.60", "1.60", ""},
        {"since", "1.60", "1.60.0", ""},
        {"since", "1.60", "1.84", ""},
        {"since", "1.60.1", "1.60.1", ""},
        {"all", "since(1.60), not(nightly)", "1.70", ""},
        // No lower release: the allow, as without the marking.
        {"stable", "", "1.56", ALLOW},
        {"not", "nightly", "1.56", ALLOW},
        {"not", "since(1.96)", "1.56", ALLOW},
        {"before", "1.96", "1.56", ALLOW},
        {"before", "1.96", nullptr, ALLOW},
        {"since", "1.0", "1.56", ALLOW},
        {"any", "since(1.60), stable", "1.56", ALLOW},
        {"not", "since(2025-01-01)", "1.56", ALLOW},
    };
    for (const Case& c : cases) {
        set_minimum(c.rust_version);
        TokenStream out = run(host, c.macro, c.args, ITEM);
        EXPECT_EQ(host.print(out), c.prefix + ITEM)
            << c.macro << "(" << c.args << ") with rust-version " << (c.rust_version ? c.rust_version : "unset");
    }
}

TEST_F(ClippyMsrv, DroppedItemsAndErrorsAreUnchanged) {
    set_minimum("1.56");
    for (const char* dropped : {"since(1.96)", "all(since(1.60), nightly)", "before(1.60)"}) {
        TokenStream out = run(host, "all", dropped, ITEM);
        EXPECT_EQ(host.print(out), "") << dropped;
    }
    std::optional<testing::Diagnostic> error = testing::diagnostic(host, run(host, "since", "x", ITEM));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->covers, "x");
}

// `attr` and `cfg!` mark nothing for clippy: their output is as without the
// marking.
TEST_F(ClippyMsrv, AttrAndCfgAreUnchanged) {
    set_minimum("1.56");
    EXPECT_EQ(host.print(run(host, "attr", "since(1.60), const", "fn f() {}")), std::string(ALLOW) + "const fn f() {}");
    EXPECT_EQ(host.print(run(host, "attr", "since(1.60), inline", "fn f() {}")),
              std::string(ALLOW) + "#[cfg_attr(all(), inline)] fn f() {}");
    EXPECT_EQ(host.print(run(host, "cfg", "since(1.60)", "")), "true");
}

TEST_F(ClippyMsrv, AttributeTokensOnTheCallSite) {
    set_minimum("1.56");
    StreamIter trees = run(host, "since", "1.60", "struct S;").into_iter();
    Option<TokenTree> hash = trees.next(), brackets = trees.next();
    ASSERT_TRUE(hash && hash->is_punct('#'));
    EXPECT_EQ(hash->punct()->spacing(), Spacing::Alone);
    ASSERT_TRUE(brackets && brackets->is_group(Delimiter::Bracket));
    EXPECT_TRUE(host.is_call_site(hash->span()));
    EXPECT_TRUE(host.is_call_site(brackets->span()));

    StreamIter inside = brackets->group()->stream().into_iter();
    Option<TokenTree> clippy = inside.next(), colon1 = inside.next(), colon2 = inside.next(), msrv = inside.next(),
                      equals = inside.next(), value = inside.next();
    ASSERT_TRUE(clippy && clippy->is_ident("clippy"));
    ASSERT_TRUE(colon1 && colon1->is_punct(':'));
    EXPECT_EQ(colon1->punct()->spacing(), Spacing::Joint);
    ASSERT_TRUE(colon2 && colon2->is_punct(':'));
    ASSERT_TRUE(msrv && msrv->is_ident("msrv"));
    ASSERT_TRUE(equals && equals->is_punct('='));
    ASSERT_TRUE(value && value->literal());
    EXPECT_EQ(testing::to_string(value->literal()->text()), "\"1.60\"");
    for (const Option<TokenTree>* t : {&clippy, &colon1, &colon2, &msrv, &equals, &value})
        EXPECT_TRUE(host.is_call_site((*t)->span()));
    EXPECT_FALSE(inside.next());

    Option<TokenTree> item = trees.next();
    ASSERT_TRUE(item && item->is_ident("struct"));
}

}  // namespace
}  // namespace toolgate
