// The macros with clippy's msrv marking switched on: a kept item carries
// `#[clippy::msrv = "R"]` when R, the least release at or above the crate's
// rust-version at which its selector holds, is above the rust-version, and
// nothing otherwise; nothing ever carries the allow attribute.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "macro_support.hpp"
#include "macros/expand.hpp"
#include "random_selector.hpp"

namespace toolgate {
namespace {

using testing::run;

constexpr const char* ITEM = "#[inline] pub fn f() -> u8 { 1 }";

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
        {"any", "before(1.60), since(1.80)", "1.63", "#[clippy::msrv = \"1.80\"] "},
        {"all", "stable, since(1.70), not(stable(1.70))", "1.63", "#[clippy::msrv = \"1.71\"] "},
        // No minimum (unset, empty, unreadable) is 1.0.
        {"since", "1.60", nullptr, msrv_1_60},
        {"since", "1.60", "", msrv_1_60},
        {"since", "1.60", "one", msrv_1_60},
        {"since", "1.0", nullptr, ""},
        {"stable", "", nullptr, ""},
        // At or below the crate's minimum: its own minimum applies.
        {"since", "1.60", "1.60", ""},
        {"since", "1.60", "1.60.0", ""},
        {"since", "1.60", "1.84", ""},
        {"since", "1.60.1", "1.60.1", ""},
        {"all", "since(1.60), not(nightly)", "1.70", ""},
        {"any", "before(1.60), since(1.80)", "1.56", ""},
        // Holding at every release at or above the minimum, as it compiles
        // there.
        {"stable", "", "1.56", ""},
        {"since", "1.0", "1.56", ""},
        {"not", "nightly", "1.56", ""},
        {"any", "stable, beta", "1.56", ""},
        {"not", "since(1.96)", "1.56", ""},
        {"before", "1.96", "1.56", ""},
        {"before", "1.96", nullptr, ""},
        {"any", "since(1.60), stable", "1.56", ""},
        {"not", "since(2025-01-01)", "1.56", ""},
    };
    for (const Case& c : cases) {
        set_minimum(c.rust_version);
        TokenStream out = run(host, c.macro, c.args, ITEM);
        EXPECT_EQ(host.print(out), c.prefix + ITEM)
            << c.macro << "(" << c.args << ") with rust-version " << (c.rust_version ? c.rust_version : "unset");
    }
}

// An item marked already keeps one mark, for the later release: it compiles
// only where both hold, and clippy rejects two.
TEST_F(ClippyMsrv, AnItemMarkedAlreadyKeepsTheLaterMark) {
    struct Case {
        const char* macro;
        const char* args;
        const char* item;
        const char* output;
    };
    const Case cases[] = {
        {"since", "1.70", "#[clippy::msrv = \"1.80\"] fn f() {}", "#[clippy::msrv = \"1.80\"] fn f() {}"},
        {"since", "1.70", "#[clippy::msrv = \"1.60.0\"] fn f() {}", "#[clippy::msrv = \"1.70\"] fn f() {}"},
        {"all", "since(1.70), stable", "#[inline] #[clippy::msrv = \"1.80.1\"] #[cold] fn f() {}",
         "#[clippy::msrv = \"1.80.1\"] #[inline] #[cold] fn f() {}"},
        {"attr", "since(1.83), const", "#[clippy::msrv = \"1.80\"] fn f() {}",
         "#[clippy::msrv = \"1.83\"] const fn f() {}"},
        // Nothing to add: the mark there is kept as it is.
        {"stable", "", "#[clippy::msrv = \"1.80\"] fn f() {}", "#[clippy::msrv = \"1.80\"] fn f() {}"},
        // Not a mark of a release: left alone.
        {"since", "1.70", "#[clippy::msrv = \"soon\"] fn f() {}",
         "#[clippy::msrv = \"1.70\"] #[clippy::msrv = \"soon\"] fn f() {}"},
        {"since", "1.70", "#[clippy::msrv(\"1.80\")] fn f() {}",
         "#[clippy::msrv = \"1.70\"] #[clippy::msrv(\"1.80\")] fn f() {}"},
        {"since", "1.70", "#[clippy::msrv = 1.80] fn f() {}",
         "#[clippy::msrv = \"1.70\"] #[clippy::msrv = 1.80] fn f() {}"},
        // Past the item's attributes nothing is looked at.
        {"since", "1.70", "fn f() { #[clippy::msrv = \"1.80\"] let x = 1; }",
         "#[clippy::msrv = \"1.70\"] fn f() { #[clippy::msrv = \"1.80\"] let x = 1; }"},
    };
    set_minimum("1.63");
    for (const Case& c : cases)
        EXPECT_EQ(host.print(run(host, c.macro, c.args, c.item)), c.output)
            << c.macro << "(" << c.args << ") " << c.item;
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

// `attr` adds its attributes alone: it removes nothing, so every release
// compiles the item. A `const fn` is checked against the release from which
// it is const. `cfg!` is unchanged.
TEST_F(ClippyMsrv, AttrAndCfg) {
    struct Case {
        const char* args;
        const char* rust_version;
        const char* output;
    };
    const Case cases[] = {
        {"since(1.84), inline", "1.63", "#[cfg_attr(all(), inline)] fn f() {}"},
        {"not(nightly), ignore", "1.63", "#[cfg_attr(all(), ignore)] fn f() {}"},
        {"before(1.60), inline", "1.63", "fn f() {}"},
        {"since(1.83), const", "1.63", "#[clippy::msrv = \"1.83\"] const fn f() {}"},
        {"since(1.66), const", nullptr, "#[clippy::msrv = \"1.66\"] const fn f() {}"},
        {"since(1.60), const", "1.63", "const fn f() {}"},
        {"stable, const", "1.63", "const fn f() {}"},
        {"before(1.60), const", "1.63", "fn f() {}"},
    };
    for (const Case& c : cases) {
        set_minimum(c.rust_version);
        EXPECT_EQ(host.print(run(host, "attr", c.args, "fn f() {}")), c.output) << c.args;
    }
    EXPECT_EQ(host.print(run(host, "cfg", "since(1.60)", "")), "true");
}

// Whatever the selector, nothing the macros put out carries the allow.
TEST_F(ClippyMsrv, NeverAllowsTheLint) {
    set_minimum("1.63");
    testing::RandomSelector random(23);
    for (int round = 0; round < 300; ++round) {
        std::string selector = random.make(3);
        for (const std::string& out :
             {host.print(run(host, "all", selector, ITEM)), host.print(run(host, "attr", selector + ", inline", ITEM)),
              host.print(run(host, "attr", selector + ", const", ITEM))})
            ASSERT_EQ(out.find("allow"), std::string::npos) << selector << ": " << out;
    }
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
