/*
 * Feeds small Rust sources, written as string literals, through the lexer, the search for uses of
 * the gating macros and the checks on them, and compares the outcome with exact text. `uses_in`
 * stops after the search and tests which names lead to the crate. `findings_in` goes on to
 * `check_use`, which judges one use at a time, while `judged` hands the whole list to `check_uses`
 * so that one gate can count as enclosing another. `fixed` and `judged` also apply the proposed
 * edits to a copy of the source. Ranges are offsets into the lexed string, which stays unchanged.
 */
#include "gates.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "findings.hpp"
#include "native.hpp"
#include "selectors/expr.hpp"

namespace toolgate::cli {
namespace {

// "NAME: invocation text" for each use found in `source`, where the crate is
// known as toolgate and `tg` (a dependency renamed in Cargo.toml).
std::vector<std::string> uses_in(const std::string& source) {
    native::Host host;
    LexError error;
    std::optional<LexedFile> file = LexedFile::lex(host, source, error);
    // A source that does not lex comes back as one entry with the lexer's message, so a typing
    // slip in a test's Rust text shows up in the failed comparison instead of passing for "no
    // uses".
    if (!file) return {"lex error: " + error.message};
    Names crate_wide;
    crate_wide.crates = {"toolgate", "tg"};
    // Names declared by `extern crate` go into a set of their own while `crate_wide` is being
    // read, and are merged afterwards. The merge has to come before `file_names`, which starts
    // from the crate-wide names to work out what this file can see.
    Names declared;
    collect_crate_names(file->tokens(), crate_wide, declared);
    crate_wide.crates.insert(declared.crates.begin(), declared.crates.end());
    crate_wide.bare.insert(declared.bare.begin(), declared.bare.end());
    std::vector<std::string> found;
    // `use.name` is the macro's own name, not the spelling in the source: after `before as until`,
    // `#[until(1.34)]` is listed as "before: #[until(1.34)]". The invocation is a half-open range,
    // so its length is end minus begin.
    for (const Use& use : find_uses(*file, file->tokens(), file_names(file->tokens(), crate_wide)))
        found.push_back(use.name + ": " +
                        source.substr(use.invocation.begin, use.invocation.end - use.invocation.begin) +
                        (use.templated ? " (template)" : ""));
    return found;
}

using Found = std::vector<std::string>;

// The expected list follows source order. It also fixes what an invocation covers: an attribute
// runs from its `#`, or `#!`, to the closing bracket, while a `cfg!` runs from the start of its
// path to its closing delimiter. A raw `r#any` is listed as `any`, and a use is found inside the
// arguments of another macro such as `assert!`.
TEST(Gates, PathsThatReachTheCrate) {
    EXPECT_EQ(uses_in("#[toolgate::since(1.34)] fn a() {}\n"
                      "#[::toolgate::before(1.34)] fn b() {}\n"
                      "#[tg::stable] fn c() {}\n"
                      "mod m { impl S { #[toolgate::r#any(beta)] fn d() {} } }\n"
                      "#![toolgate::nightly]\n"
                      "fn e() { if toolgate::cfg!(stable) {} assert!(tg::cfg![beta]); }\n"),
              (Found{"since: #[toolgate::since(1.34)]", "before: #[::toolgate::before(1.34)]", "stable: #[tg::stable]",
                     "any: #[toolgate::r#any(beta)]", "nightly: #![toolgate::nightly]", "cfg: toolgate::cfg!(stable)",
                     "cfg: tg::cfg![beta]"}));
}

// Beyond names that lead elsewhere, the form has to fit: `toolgate::since!(1.34)` has the right
// path but calls an attribute as a function-like macro, so it does not count. The last two rows
// hold the text of a gate inside a string literal and a comment, where it is not code.
TEST(Gates, PathsThatDoNot) {
    EXPECT_EQ(uses_in("#[since(1.34)] fn a() {}\n"         // not imported
                      "#[other::since(1.34)] fn b() {}\n"  // another crate
                      "#[cfg(unix)] fn c() {}\n"           // the compiler's cfg
                      "fn e() { cfg!(unix); toolgate::since!(1.34); }\n"
                      "#[doc = \"#[toolgate::since(1.34)]\"] fn h() {}\n"
                      "// #[toolgate::since(1.34)]\n"),
              Found{});
}

// An import can bind a macro, as `since`, or the crate itself, as `self as gate`, after which
// `gate::beta` is a path into the crate. A rename binds the new name alone, so `until` works and
// `before` no longer does. With `cfg` imported by name, a bare `cfg!` belongs to the crate.
TEST(Gates, ImportsCountForTheirFile) {
    EXPECT_EQ(uses_in("use toolgate::since;\n"
                      "use toolgate::{before as until, cfg, self as gate};\n"
                      "pub use ::tg::not;\n"
                      "#[since(1.34)] fn a() {}\n"
                      "#[until(1.34)] fn b() {}\n"
                      "#[not(beta)] fn c() {}\n"
                      "#[gate::beta] fn d() {}\n"
                      "#[before(1.34)] fn e() {}\n"  // renamed away
                      "fn f() -> bool { cfg!(stable) }\n"),
              (Found{"since: #[since(1.34)]", "before: #[until(1.34)]", "not: #[not(beta)]", "beta: #[gate::beta]",
                     "cfg: cfg!(stable)"}));
    // A glob leaves `cfg!` to the compiler, which finds it ambiguous.
    EXPECT_EQ(uses_in("use toolgate::*;\n#[any(beta)] fn a() {}\nfn b() -> bool { cfg!(stable) }\n"),
              Found{"any: #[any(beta)]"});
    // `as _` imports the item without giving it a name, so the bare `since` below it still leads
    // nowhere.
    EXPECT_EQ(uses_in("use toolgate::since as _;\n#[since(1.34)] fn a() {}\n"), Found{});
}

TEST(Gates, CrateWideNames) {
    // `extern crate ... as vg` makes `vg` one more name for the crate, on top of the two that
    // `uses_in` starts with.
    EXPECT_EQ(uses_in("extern crate toolgate as vg;\n#[vg::since(1.34)] fn a() {}\n"),
              Found{"since: #[vg::since(1.34)]"});
    // `#[macro_use]` still counts with another attribute and a `pub` between it and the `extern
    // crate`. It makes the bare names usable, `cfg!` among them, unlike the glob import tested
    // above.
    EXPECT_EQ(uses_in("#[macro_use]\n#[allow(unused)]\npub extern crate toolgate;\n#[all(stable)] fn a() {}\n"
                      "fn b() -> bool { cfg!(beta) }\n"),
              (Found{"all: #[all(stable)]", "cfg: cfg!(beta)"}));
    // With a list, `#[macro_use(since)]` brings in the listed names alone, so the bare `any` is
    // not found.
    EXPECT_EQ(uses_in("#[macro_use(since)] extern crate toolgate;\n#[since(1.34)] fn a() {}\n#[any(beta)] fn b() {}\n"),
              Found{"since: #[since(1.34)]"});
    // What counts is the crate being renamed, here `serde`, and not an alias that merely begins
    // like a known name.
    EXPECT_EQ(uses_in("extern crate serde as toolgate_like;\n#[toolgate_like::since(1.34)] fn a() {}\n"), Found{});
}

// A gate inside `cfg_attr` has no brackets of its own, so its invocation is just the path and
// arguments, and two gates in one `cfg_attr` are two uses. Missing, empty or square-bracketed
// arguments still make a use, which leaves it to the later checks to report them. A `$v` in the
// arguments marks the use as templated, because its selector is not known until the macro expands.
TEST(Gates, AttributeForms) {
    EXPECT_EQ(uses_in("#[cfg_attr(test, toolgate::since(1.34), inline, toolgate::attr(beta, cold))] fn a() {}\n"
                      "#[toolgate::since[1.34]] fn b() {}\n"
                      "#[toolgate::since] fn c() {}\n"
                      "#[toolgate::since()] fn d() {}\n"
                      "macro_rules! m { ($v:literal) => { #[toolgate::since($v)] fn e() {} } }\n"),
              (Found{"since: toolgate::since(1.34)", "attr: toolgate::attr(beta, cold)",
                     "since: #[toolgate::since[1.34]]", "since: #[toolgate::since]", "since: #[toolgate::since()]",
                     "since: #[toolgate::since($v)] (template)"}));
}

TEST(Gates, GroupsNestedDeeperThanTheStackCouldRecurse) {
    // The gate sits below 100000 open parentheses, so a search that took one call frame for each
    // level could run out of stack. The same count of closing ones keeps the source balanced for
    // the lexer.
    const std::size_t depth = 100000;
    std::string source = "fn f() -> bool { " + std::string(depth, '(') + "toolgate::cfg!(stable)" +
                         std::string(depth, ')') + " }\n";
    EXPECT_EQ(uses_in(source), Found{"cfg: toolgate::cfg!(stable)"});
}

// What the audit says about each use in `source`, with a minimum of 1.70:
// "kind: message @ covered text", and with `notes` " | help: ..." for each
// help line but the ones every finding of its lint has.
std::vector<std::string> findings_in(const std::string& source, std::optional<Msrv> minimum = Msrv{70, 0},
                                     bool notes = false) {
    native::Host host;
    LexError error;
    std::optional<LexedFile> file = LexedFile::lex(host, source, error);
    // The crate is known here by its own name alone, and neither imports nor `extern crate` are
    // collected, so the sources given to this helper have to write the full `toolgate::` path.
    Names names;
    names.crates = {"toolgate"};
    std::vector<std::string> out;
    for (Use& use : find_uses(*file, file->tokens(), names))
        for (const Finding& f : check_use(use, *file, source, minimum)) {
            // The text after " @ " is cut from the source by the finding's range, so a test checks
            // the place as well as the message. It keeps the source's own line breaks.
            out.push_back(std::string(lint_info(*f.lint).name) + ": " + f.message + " @ " +
                          source.substr(f.range.begin, f.range.end - f.range.begin));
            // Notes that do not begin with "help:" are dropped. The two excluded lints carry a
            // help line whatever the source, and repeating it in the expected text would prove
            // nothing about the case at hand.
            for (const std::string& note : f.notes)
                if (notes && note.compare(0, 5, "help:") == 0 && *f.lint != Lint::Misplaced &&
                    *f.lint != Lint::InnerAttribute)
                    out.back() += " | " + note;
        }
    return out;
}

// The minimum is spelled out because it comes before `notes` in the parameter list, and a default
// cannot be skipped to reach a later argument.
std::vector<std::string> findings_with_notes(const std::string& source) {
    return findings_in(source, Msrv{70, 0}, true);
}

// Where one token is at fault the finding covers just that token, as `x` in `since(1.34 x)`. Where
// something is missing there is no token to point at, so it covers the whole invocation, as for
// `attr(stable)` without attributes. An empty `any()` gets the same message as one with no
// parentheses at all.
TEST(Check, MalformedSelectorsGetTheMacrosMessageAndPlace) {
    // The expected text is taken from the library's own constant, so these rows follow it when the
    // list of keywords changes. It is built from pointer and length and so does not depend on a
    // terminating zero.
    const std::string keywords(expr::KEYWORD_LIST.str().data(), expr::KEYWORD_LIST.str().size());
    const std::pair<const char*, std::string> cases[] = {
        {"#[toolgate::since] fn f() {}", "expected `(` after `since` @ #[toolgate::since]"},
        {"#[toolgate::any()] fn f() {}", "expected `(` after `any` @ #[toolgate::any()]"},
        {"#[toolgate::beta(1.34)] fn f() {}", "unexpected token @ #[toolgate::beta(1.34)]"},
        {"#[toolgate::since(beta)] fn f() {}",
         "expected rustc release number like 1.85, or nightly date like 2025-02-25 @ beta"},
        {"#[toolgate::since(1.34 x)] fn f() {}", "unexpected token @ x"},
        {"#[toolgate::any(stable beta)] fn f() {}", "expected `,` @ beta"},
        {"#[toolgate::nightly(2025-13-01)] fn f() {}", "expected nightly date, like 2025-02-25 @ 2025-13-01"},
        {"#[toolgate::attr(stable)] fn f() {}", "expected `,` @ #[toolgate::attr(stable)]"},
        {"#[toolgate::attr(stable,)] fn f() {}", "expected one or more attrs @ #[toolgate::attr(stable,)]"},
        {"#[toolgate::attr(stable, const inline)] fn f() {}", "unexpected token @ inline"},
        {"#[toolgate::attr(inline)] fn f() {}", keywords + " @ inline"},
        {"const A: bool = toolgate::cfg!();", keywords + " @ toolgate::cfg!()"},
        {"const A: bool = toolgate::cfg!(stable, beta);", "unexpected token @ ,"},
    };
    // This has to be set before the first call to `findings_in`, since the example dates in the
    // expected text, such as 2025-02-25, are matched to the letter.
    setenv("CARGO_PKG_NAME", "toolgate-tests", 1);  // the fixed date in messages
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(findings_in(source), std::vector<std::string>{"malformed: " + expected}) << source;
    // The environment belongs to the whole process, so the variable is taken out again before
    // later tests run. `EXPECT_EQ` carries on after a mismatch, so a failing row does not skip
    // this line.
    unsetenv("CARGO_PKG_NAME");
}

TEST(Check, ConstantSelectorsAndTheirMessages) {
    // With a minimum of 1.70, `since(1.34)` holds for each supported release and `before(1.60)`
    // for none, while `any(stable, beta, nightly)` names every channel. `stable()` depends on the
    // compiler in use and gets no finding. The end of the message depends on the form: a gate, an
    // attribute or a check. The selector is quoted on one line, though the covered text keeps its
    // line break.
    EXPECT_EQ(findings_in("#[toolgate::since(1.34)] fn f() {}\n"
                          "#[toolgate::attr(before(1.60), inline)] fn g() {}\n"
                          "const A: bool = toolgate::cfg!(any(stable, beta,\n    nightly));\n"
                          "#[toolgate::stable()] fn live() {}\n"),
              (std::vector<std::string>{
                  "always_true: `since(1.34)` is always true on every compiler at or after 1.70.0, the minimum "
                  "supported release: the gate can go @ #[toolgate::since(1.34)]",
                  "always_false: `before(1.60)` is always false on every compiler at or after 1.70.0, the minimum "
                  "supported release: the attribute never applies @ #[toolgate::attr(before(1.60), inline)]",
                  "always_true: `any(stable, beta, nightly)` is always true on every compiler at or after 1.70.0, the "
                  "minimum supported release: the check can go @ toolgate::cfg!(any(stable, beta,\n    nightly))"}));
    // Without a minimum, `since(1.34)` can still fail on an older compiler, so it is not reported.
    // `all(stable, beta)` contradicts itself and needs no minimum to be false.
    EXPECT_EQ(
        findings_in("#[toolgate::since(1.34)] fn f() {}\n#[toolgate::all(stable, beta)] fn g() {}\n", std::nullopt),
        std::vector<std::string>{"always_false: `all(stable, beta)` is always false on every compiler: the "
                                 "gated item is dead code @ #[toolgate::all(stable, beta)]"});
}

// Placements that break only on other compilers, and malformed attribute lists.
TEST(Check, TrapsForOtherCompilers) {
    // The gates use `since(1.80)`, `nightly` or `not(nightly)`, which a minimum of 1.70 does not
    // settle, so no always_true or always_false finding joins the one under test. Several rows
    // come with a near twin that must stay silent: `mod m {}` beside `pub mod m;`, or a list with
    // one trailing comma beside one with two, where the extra comma is the text covered.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"#[derive(Debug)]\n#[toolgate::since(1.80)]\nstruct S;",
         {"below_derive_or_test: `#[derive]` stands above this attribute and expands first: where the item is "
          "removed or changed, the derived code does not follow; move this attribute above `#[derive]` @ "
          "#[toolgate::since(1.80)]"}},
        {"#[test]\n#[toolgate::attr(not(nightly), ignore)]\nfn t() {}",
         {"below_derive_or_test: `#[test]` stands above this attribute and expands first: the test harness never "
          "sees what this attribute does; move this attribute above `#[test]` @ #[toolgate::attr(not(nightly), "
          "ignore)]"}},
        // Above them is fine.
        {"#[toolgate::attr(not(nightly), ignore)]\n#[test]\nfn t() {}", {}},
        {"#[toolgate::since(1.80)]\npub mod m;",
         {"file_module: stable compilers reject attribute macros on a module declared without a body (`mod name;`): "
          "gate the items inside the module instead @ #[toolgate::since(1.80)]"}},
        {"#[toolgate::since(1.80)]\nmod m {}", {}},
        {"#[toolgate::attr(since(1.80), const)]\nstruct S;",
         {"const_on_non_fn: `const` goes only on a `fn`: where `since(1.80)` holds, the compiler rejects this item @ "
          "#[toolgate::attr(since(1.80), const)]"}},
        {"#[toolgate::attr(since(1.80), const)]\npub(crate) unsafe fn f() {}", {}},
        {"#[toolgate::attr(nightly, derive(Debug),,)]\nstruct S;",
         {"malformed_attr_list: malformed attribute list: where `nightly` holds, the compiler rejects it @ ,"}},
        {"#[toolgate::attr(nightly, derive(Debug) x)]\nstruct S;",
         {"malformed_attr_list: malformed attribute list: where `nightly` holds, the compiler rejects it @ x"}},
        {"#[toolgate::attr(nightly, derive(Debug), doc = \"x\", ::a::b,)]\nstruct S;", {}},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(findings_in(source), expected) << source;
}

// The edits --fix makes for an always-true use, applied to the source.
std::string fixed(const std::string& source) {
    native::Host host;
    LexError error;
    std::optional<LexedFile> file = LexedFile::lex(host, source, error);
    Names names;
    names.crates = {"toolgate"};
    std::vector<Edit> edits;
    for (Use& use : find_uses(*file, file->tokens(), names))
        for (const Finding& f : check_use(use, *file, source, Msrv{70, 0}))
            edits.insert(edits.end(), f.edits.begin(), f.edits.end());
    // Edits are applied from the back of the source to the front, so a replacement that changes
    // the length moves only text whose edits are already done. In ascending order, each edit would
    // shift the offsets of those after it. This relies on edits that do not overlap.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.range.begin > b.range.begin; });
    std::string out = source;
    for (const Edit& e : edits) out.replace(e.range.begin, e.range.end - e.range.begin, e.replacement);
    return out;
}

TEST(Check, FixesKeepWhatTheGateGuarded) {
    // An attribute alone on its line goes with its indentation and its line ending, `\r\n`
    // included; one that shares its line goes with the space after it. Each attribute in an `attr`
    // list gets brackets of its own, on its own indented line if the gate had one, and the comma
    // inside the string "a, b" does not split the list. `const` is a keyword and not an attribute,
    // so it moves into the signature, after the visibility and before `unsafe`.
    const std::pair<const char*, const char*> cases[] = {
        {"  #[toolgate::since(1.34)]\r\n  fn f() {}\r\n", "  fn f() {}\r\n"},
        {"#[toolgate::since(1.34)] /* why */ fn f() {}", "/* why */ fn f() {}"},
        {"mod m { #[toolgate::attr(since(1.0), inline, doc = \"a, b\")] fn f() {} }",
         "mod m { #[inline] #[doc = \"a, b\"] fn f() {} }"},
        {"    #[toolgate::attr(since(1.0), inline, cold)]\n    fn f() {}", "    #[inline]\n    #[cold]\n    fn f() {}"},
        {"#[toolgate::attr(since(1.0), const)]\npub(crate) unsafe extern \"C\" fn f() {}",
         "pub(crate) const unsafe extern \"C\" fn f() {}"},
        {"let x = toolgate::cfg!(since(1.0));", "let x = true;"},
        // Reported, not fixed: dead code, a gate inside cfg_attr, a list the compiler rejects.
        {"#[toolgate::before(1.0)] fn f() {}", "#[toolgate::before(1.0)] fn f() {}"},
        {"#[cfg_attr(test, toolgate::since(1.0))] fn f() {}", "#[cfg_attr(test, toolgate::since(1.0))] fn f() {}"},
        {"#[toolgate::attr(since(1.0), inline,,)] fn f() {}", "#[toolgate::attr(since(1.0), inline,,)] fn f() {}"},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(fixed(source), expected) << source;
}

}  // namespace
}  // namespace toolgate::cli

namespace toolgate::cli {
namespace {

// Placements the compiler rejects, in its own words where it has them; the
// lint names of what `source` gets, a minimum of 1.70.
std::vector<std::string> lints_in(const std::string& source) {
    std::vector<std::string> out;
    // `findings_in` puts the lint name before the first colon, so cutting there leaves the name
    // even when the message itself contains a path with `::`.
    for (const std::string& f : findings_in(source)) out.push_back(f.substr(0, f.find(':')));
    return out;
}

// cfg_attr inside cfg_attr, as deep as the lexer allows: the gate inside is
// found, and a derive inside stands above the gate below it.
TEST(Check, CfgAttrNestedDeeperThanTheStackCouldRecurse) {
    const std::size_t depth = 100000;
    std::string open, close(depth, ')');
    // Each round adds 16 characters, so `open` grows to 1.6 million. `all()` is an empty condition
    // that always holds, and each level opens one parenthesis that `close` matches.
    for (std::size_t i = 0; i < depth; ++i) open += "cfg_attr(all(), ";
    EXPECT_EQ(uses_in("#[" + open + "toolgate::since(1.0)" + close + "] fn f() {}\n"),
              Found{"since: toolgate::since(1.0)"});
    // `since(1.80)` stays undecided at a minimum of 1.70, so the one finding expected comes from
    // the derive at the bottom of the nesting.
    EXPECT_EQ(lints_in("#[" + open + "derive(Debug)" + close + "]\n#[toolgate::since(1.80)]\nstruct S;"),
              std::vector<std::string>{"below_derive_or_test"});
}

// The compiler's words for what it rejects of the form, and the likely
// meant name of a misspelt macro or keyword.
TEST(Check, RejectedFormsInTheCompilersWords) {
    // A suggestion appears when a known name is close: `sicne` gives `since`, while `zzz`
    // resembles none and gets no help line. The covered text is the part at fault, the misspelt
    // name alone for an unknown macro but the whole attribute for the `= "1.80"` form. The first
    // two rows show no help because `findings_in` leaves it out for those lints.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"pub struct S { #[toolgate::since(1.80)] a: u8 }",
         {"misplaced: expected non-macro attribute, found attribute macro `toolgate::since` @ toolgate::since"}},
        {"mod m { #![toolgate::nightly] }",
         {"inner_attribute: inner macro attributes are unstable @ toolgate::nightly"}},
        {"#[toolgate::sicne(1.80)] fn f() {}",
         {"unknown_macro: cannot find `sicne` in `toolgate` @ sicne | help: did you mean `since`?"}},
        {"#[::toolgate::zzz] fn f() {}", {"unknown_macro: cannot find `zzz` in `toolgate` @ zzz"}},
        {"#[toolgate::since = \"1.80\"] fn f() {}",
         {"key_value: key-value macro attributes are not supported @ #[toolgate::since = \"1.80\"] | help: write the "
          "selector in parentheses: `#[toolgate::since(...)]`"}},
        {"#[toolgate::any(stabel, beta)] fn f() {}",
         {"malformed: " + std::string(expr::KEYWORD_LIST.str().data(), expr::KEYWORD_LIST.str().size()) +
          " @ stabel | help: did you mean `stable`?"}},
        {"fn f() -> bool { toolgate::cfg!(nightyl) }",
         {"malformed: " + std::string(expr::KEYWORD_LIST.str().data(), expr::KEYWORD_LIST.str().size()) +
          " @ nightyl | help: did you mean `nightly`?"}},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(findings_with_notes(source), expected) << source;
}

// A date the calendar does not have is its own finding, naming the cause,
// beside what the macro decides from it (the selector's verdict only).
TEST(Check, ImpossibleDatesNameTheirCause) {
    // An impossible date is still compared by its numbers. `nightly(2025-02-30)` names a day that
    // never comes, hence always_false. `since(2026-00-01)` and `before(2026-04-00)` overlap, so
    // one of them holds for every date and the `any` is always_true. On leap years, 2024 divides
    // by 4 and 2000 by 400, but 1900 divides by 100 and not by 400, so its February has 28 days.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"#[toolgate::nightly(2025-02-30)] fn f() {}",
         {"always_false",
          "impossible_date: this date is no day of the calendar: February 2025 has 28 days @ "
          "2025-02-30"}},
        {"const X: bool = toolgate::cfg!(any(since(2026-00-01), before(2026-04-00), nightly(2023-11-31)));",
         {"always_true", "impossible_date: this date is no day of the calendar: there is no month 0 @ 2026-00-01",
          "impossible_date: this date is no day of the calendar: there is no day 0 @ 2026-04-00",
          "impossible_date: this date is no day of the calendar: November 2023 has 30 days @ 2023-11-31"}},
        // Leap years as the calendar has them; a month or day past 12 or 31 is malformed instead.
        {"#[toolgate::any(nightly(2024-02-29), nightly(2000-02-29))] fn f() {}", {}},
        {"#[toolgate::nightly(1900-02-29)] fn f() {}",
         {"always_false",
          "impossible_date: this date is no day of the calendar: February 1900 has 28 days @ "
          "1900-02-29"}},
    };
    for (const auto& [source, expected] : cases) {
        std::vector<std::string> found;
        // Verdicts are cut down to the lint name, since their wording is tested elsewhere;
        // "always_" is the 7 characters compared. Other findings stay whole, because here the
        // message and the place are the point.
        for (const std::string& f : findings_in(source))
            found.push_back(f.compare(0, 7, "always_") == 0 ? f.substr(0, f.find(':')) : f);
        EXPECT_EQ(found, expected) << source;
    }
}

// Lists are compared whole, so an empty one proves that nothing is reported, and the enum row must
// give "misplaced" once for each of its three gates. As `since(1.80)` is undecided at 1.70, no
// verdict on the selector gets in the way.
TEST(Check, PlacementsTheCompilerRejects) {
    using Lints = std::vector<std::string>;
    // The same braces can hold statements, items, fields, arms, a struct literal or macro input,
    // and the verdict depends on which. Some rows aim at easy confusions: `derive` as the
    // condition of a `cfg_attr` is no derive; in `f<T: Fn() -> u8>(` the parentheses of `Fn()` are
    // not the parameter list and the `>` of `->` does not end the generics; and the `fn` in the
    // field type `fn(u8)` must not affect the item after the struct.
    const std::pair<const char*, Lints> cases[] = {
        // A derive inside cfg_attr expands first all the same, nested too.
        {"#[cfg_attr(all(), derive(Debug))]\n#[toolgate::since(1.80)]\nstruct S;", {"below_derive_or_test"}},
        {"#[cfg_attr(feature = \"serde\", derive(Serialize), allow(dead_code))]\n#[toolgate::since(1.80)]\nstruct S;",
         {"below_derive_or_test"}},
        {"#[cfg_attr(unix, cfg_attr(test, derive(Debug)))]\n#[toolgate::since(1.80)]\nstruct S;",
         {"below_derive_or_test"}},
        {"#[cfg_attr(derive, allow(dead_code))]\n#[toolgate::since(1.80)]\nstruct S;", {}},
        // Statements and expressions in a block; items there are fine.
        {"fn f() {\n    #[toolgate::since(1.80)]\n    let x = 1;\n}", {"on_statement"}},
        {"fn f() { #[toolgate::since(1.80)] println!(\"x\"); }", {"on_statement"}},
        {"fn f() { #[toolgate::since(1.80)] x + 1; }", {"on_statement"}},
        {"fn f() { if a { #[toolgate::since(1.80)] { g() } } }", {"on_statement"}},
        {"impl S { fn f() { let g = || { #[toolgate::since(1.80)] let y = 2; }; } }", {"on_statement"}},
        {"fn f() { #[cfg_attr(test, toolgate::since(1.80))] let x = 1; }", {"on_statement"}},
        {"fn f() {\n    #[toolgate::since(1.80)]\n    fn inner() {}\n    #[toolgate::since(1.80)]\n    const X: u8 = "
         "1;\n"
         "    #[toolgate::since(1.80)] use std::fmt;\n    #[toolgate::since(1.80)] pub(crate) struct S;\n"
         "    #[toolgate::since(1.80)] unsafe impl Send for S {}\n}",
         {}},
        // Items, fields, arms and macro input are not statements.
        {"mod m { #[toolgate::since(1.80)] static X: u8 = 1; }", {}},
        {"trait T { #[toolgate::since(1.80)] fn f(); }", {}},
        {"fn f() { match x { #[toolgate::since(1.80)] A => {} } }", {"misplaced"}},
        {"fn f() { m! { #[toolgate::since(1.80)] x } }", {}},
        {"fn f() { let s = S { #[toolgate::since(1.80)] a: 1 }; }", {}},
        // Fields, variants, parameters and arms take no attribute macro.
        {"struct S { #[toolgate::since(1.80)] a: u8 }", {"misplaced"}},
        {"pub struct S<T>(#[toolgate::since(1.80)] T);", {"misplaced"}},
        {"enum E { #[toolgate::since(1.80)] A, B(#[toolgate::since(1.80)] u8), C { #[toolgate::since(1.80)] x: u8 } }",
         {"misplaced", "misplaced", "misplaced"}},
        {"union U { #[toolgate::since(1.80)] a: u8 }", {"misplaced"}},
        {"fn f<T: Fn() -> u8>(#[toolgate::since(1.80)] x: T) {}", {"misplaced"}},
        {"impl S { fn f(#[toolgate::since(1.80)] &self) {} }", {"misplaced"}},
        {"fn f() { g(|| { #[toolgate::since(1.80)] fn h() {} }); }", {}},
        {"struct S { a: fn(u8) }\n#[toolgate::since(1.80)]\nfn f() {}", {}},
        // Forms no compiler accepts.
        {"mod m { #![toolgate::since(1.80)] }", {"inner_attribute"}},
        {"#![toolgate::attr(nightly, feature(test))]", {"inner_attribute"}},
        {"#[toolgate::sicne(1.80)] fn f() {}", {"unknown_macro"}},
        {"fn f() -> bool { toolgate::cgf!(nightly) }", {"unknown_macro"}},
        {"#[toolgate::since = \"1.80\"] fn f() {}", {"key_value"}},
        {"#[toolgate::cfg(unix)] fn f() {}", {"misplaced"}},
        // `attr(S, const)` on a function that is `const` already.
        {"#[toolgate::attr(since(1.80), const)]\npub const fn f() {}", {"const_on_const_fn"}},
        {"#[toolgate::attr(since(1.80), const)]\nconst unsafe fn f() {}", {"const_on_const_fn"}},
        {"#[toolgate::attr(since(1.80), const)]\nunsafe fn f() {}", {}},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(lints_in(source), expected) << source;
    // One lint has two wordings: the gate on `let x = 1;` is told about statements, the one on
    // `x;` about expressions.
    EXPECT_EQ(findings_in("fn f() { #[toolgate::since(1.80)] let x = 1; #[toolgate::since(1.80)] x; }"),
              (std::vector<std::string>{
                  "on_statement: custom attributes cannot be applied to statements: stable compilers reject "
                  "attribute macros here; gate an item instead @ #[toolgate::since(1.80)]",
                  "on_statement: custom attributes cannot be applied to expressions: stable compilers reject "
                  "attribute macros here; gate an item instead @ #[toolgate::since(1.80)]"}));
    EXPECT_EQ(findings_in("#[toolgate::attr(since(1.80), const)]\nconst fn f() {}"),
              std::vector<std::string>{"const_on_const_fn: the function is `const` already: where `since(1.80)` "
                                       "holds, the compiler rejects the second `const` @ "
                                       "#[toolgate::attr(since(1.80), const)]"});
}

}  // namespace
}  // namespace toolgate::cli

namespace toolgate::cli {
namespace {

// A file's findings with every use judged inside its enclosing gates, at a
// minimum of 1.63; and the file after its fixes.
struct Judged {
    // Each entry is "lint: message", without the covered text that `findings_in` appends.
    std::vector<std::string> findings;
    // Equal to the source when no finding carries an edit.
    std::string fixed;
};

Judged judged(const std::string& source) {
    native::Host host;
    LexError error;
    std::optional<LexedFile> file = LexedFile::lex(host, source, error);
    Names names;
    names.crates = {"toolgate"};
    // The uses are gathered in full first, because whether one gate stands inside another can be
    // told only from the list as a whole.
    std::vector<Use> uses = find_uses(*file, file->tokens(), names);
    Judged out{{}, source};
    std::vector<Edit> edits;
    // At a minimum of 1.63, selectors such as `since(1.70)` are undecided by themselves, so a
    // verdict on one has to come from an enclosing gate.
    for (const Finding& f : check_uses(uses, *file, source, Msrv{63, 0})) {
        out.findings.push_back(std::string(lint_info(*f.lint).name) + ": " + f.message);
        edits.insert(edits.end(), f.edits.begin(), f.edits.end());
    }
    // As in `fixed`, the last edit goes first so that the offsets of the earlier ones still hold.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.range.begin > b.range.begin; });
    for (const Edit& e : edits) out.fixed.replace(e.range.begin, e.range.end - e.range.begin, e.replacement);
    return out;
}

TEST(Check, GatesInsideStricterGates) {
    const std::string inside =
        " on every compiler at or after 1.63.0, the minimum supported release, where the "
        "enclosing `since(1.80)` holds: ";
    // Inside the module the compiler is at least 1.80, so `since(1.70)` cannot fail there. The
    // outer gate is not reported, since releases from 1.63 up to 1.80 fail it.
    Judged module = judged("#[toolgate::since(1.80)]\nmod m {\n    #[toolgate::since(1.70)]\n    pub fn f() {}\n}\n");
    EXPECT_EQ(module.findings,
              std::vector<std::string>{"always_true: `since(1.70)` is always true" + inside + "the gate can go"});
    EXPECT_EQ(module.fixed, "#[toolgate::since(1.80)]\nmod m {\n    pub fn f() {}\n}\n");

    // From 1.80 on, `before(1.75)` cannot hold and `since(1.79)` cannot fail, so one enclosing
    // gate yields opposite verdicts on two uses.
    Judged in_impl = judged(
        "#[toolgate::since(1.80)]\nimpl S {\n    #[toolgate::before(1.75)]\n    fn f() {}\n"
        "    fn g() -> bool { toolgate::cfg!(since(1.79)) }\n}\n");
    EXPECT_EQ(in_impl.findings,
              (std::vector<std::string>{
                  "always_false: `before(1.75)` is always false" + inside + "the gated item is dead code",
                  "always_true: `since(1.79)` is always true" + inside + "the check can go"}));
    // Only the replaced check is looked for, as the dead `before(1.75)` gate is reported without
    // an edit and remains in the text.
    EXPECT_NE(in_impl.fixed.find("fn g() -> bool { true }"), std::string::npos) << in_impl.fixed;

    // A gate below another on the same item expands only where that one holds.
    EXPECT_EQ(judged("#[toolgate::since(1.80)]\n#[toolgate::any(stable, since(1.70))]\nfn f() {}\n").findings,
              std::vector<std::string>{"always_true: `any(stable, since(1.70))` is always true" + inside +
                                       "the gate can go"});
    // The enclosing gate need not be the nearest item: it stands on `mod m`, and the use is on a
    // function within a function inside it. For an `attr`, it is the condition that can go and not
    // the attribute it adds.
    EXPECT_EQ(judged("mod outer { #[toolgate::since(1.80)] mod m { fn f() { #[toolgate::attr(since(1.70), "
                     "const)] fn g() {} } } }")
                  .findings,
              std::vector<std::string>{"always_true: `since(1.70)` is always true" + inside + "the condition can go"});

    // Not enclosing: a neighbour, a gate inside cfg_attr, an `attr`, a dead gate.
    const char* apart[] = {
        "#[toolgate::since(1.80)] fn a() {}\n#[toolgate::since(1.70)] fn b() {}\n",
        "#[toolgate::since(1.80)] struct S;\n#[toolgate::since(1.70)] fn b() {}\n",
        "#[cfg_attr(test, toolgate::since(1.80))] mod m { #[toolgate::since(1.70)] fn f() {} }\n",
        "#[toolgate::attr(since(1.80), inline)] fn f() -> bool { toolgate::cfg!(since(1.70)) }\n",
        "#[toolgate::since(1.80)] mod m { #[toolgate::since(1.90)] fn f() {} }\n",
    };
    // By itself `since(1.70)` is open at 1.63, so silence shows that no gate was taken as
    // enclosing. An `attr` whose condition fails leaves its function in place, so it says nothing
    // about the compiler inside the body. In the last row the outer gate does enclose, but
    // `since(1.90)` still fails on 1.80, so it stays undecided.
    for (const char* source : apart) EXPECT_EQ(judged(source).findings, std::vector<std::string>{}) << source;
}

}  // namespace
}  // namespace toolgate::cli
