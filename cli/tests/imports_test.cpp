// `--fix` and the imports of toolgate's macros it leaves unused: which
// identifiers may refer to an import, what removing one takes, and a crate
// that denies unused imports still building after the fix.
#include "imports.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "json.hpp"

#include "support.hpp"

namespace toolgate::cli {
namespace {

using testing::copy_fixture;
using testing::kFixtures;
using testing::run;
using testing::shell;
using testing::slurp;
using testing::TempTree;

// The names a path may start with to mean toolgate. `tg` stands beside the crate's own name as a
// renamed dependency would, so `use tg::since` is handled while `use other::since` is left alone.
const std::set<std::string> kCrates = {"toolgate", "tg"};

// `text` without the imports of names used before the fix and not after:
// `unused`, with `idle` never used at all.
std::string without(const std::string& text, const std::set<std::string>& unused,
                    const std::set<std::string>& idle = {}) {
    native::Host host;
    LexError error;
    std::optional<LexedFile> lexed = LexedFile::lex(host, text, error);
    EXPECT_TRUE(lexed) << error.message;
    // Both sets start as `unused`, and only `after` also takes `idle`. A name found in `after`
    // alone thus had no use before the fix either, which is what tells the last two glob checks
    // below apart.
    Unused names{unused, unused};
    names.after.insert(idle.begin(), idle.end());
    std::vector<Edit> edits = import_removals(*lexed, lexed->tokens(), text, kCrates, names).edits;
    // The last edit in the text comes first: a replacement shifts every offset behind it, and the
    // ranges all count from the unedited text. Applied front to back, taking out `since, ` would
    // leave the range of a later edit, such as a closing brace, seven bytes off.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.range.begin > b.range.begin; });
    std::string out = text;
    // Ranges are half-open, so `end - begin` is the length that `replace` wants. An empty
    // replacement deletes.
    for (const Edit& edit : edits) out.replace(edit.range.begin, edit.range.end - edit.range.begin, edit.replacement);
    return out;
}

// Each row is compared as whole text, so the commas, line breaks and indentation left behind count
// as much as the names that go.
TEST(Imports, RemovedAsCargoFixRemovesUnusedOnes) {
    struct Case {
        const char* text;
        // Names as the import binds them, not as toolgate spells them: `since as from` stays when
        // `since` is unused and goes when `from` is.
        std::set<std::string> unused;
        const char* after;
    };
    // A list cut down to one entry loses its braces, except around `self`, because Rust takes
    // `self` as an import only inside braces. Attributes go with their `use`; left behind, they
    // would attach to the next item. A trailing comma stays as long as the list does. `use
    // toolgate as _` binds no name, so no lost use can remove it.
    const Case cases[] = {
        {"use toolgate::since;\nfn f() {}\n", {"since"}, "fn f() {}\n"},
        {"use toolgate::{since, before};\n", {"since"}, "use toolgate::before;\n"},
        {"use ::toolgate::{since, before as b};\n", {"since"}, "use ::toolgate::before as b;\n"},
        {"use toolgate::{since, before, attr};\n", {"before"}, "use toolgate::{since, attr};\n"},
        {"use toolgate::{since, before, attr};\n", {"since"}, "use toolgate::{before, attr};\n"},
        {"use toolgate::{since, before, attr};\n", {"attr"}, "use toolgate::{since, before};\n"},
        {"use toolgate::{since, before, attr,};\n", {"attr"}, "use toolgate::{since, before,};\n"},
        {"use toolgate::{since, before, attr,};\n", {"before", "attr"}, "use toolgate::since;\n"},
        {"use toolgate::{\n    since,\n    before,\n    attr,\n};\n",
         {"before"},
         "use toolgate::{\n    since,\n    attr,\n};\n"},
        {"use toolgate::{\n    since,\n    before,\n};\n", {"before"}, "use toolgate::since;\n"},
        {"use toolgate::{self, since};\n", {"since"}, "use toolgate::{self};\n"},
        {"use tg::{since, before};\n", {"since", "before"}, ""},
        {"use toolgate::since as from;\n", {"since"}, "use toolgate::since as from;\n"},
        {"use toolgate::since as from;\n", {"from"}, ""},
        {"#[cfg(all())]\n#[allow(dead_code)]\nuse toolgate::since;\nfn f() {}\n", {"since"}, "fn f() {}\n"},
        {"#[allow(dead_code)] use toolgate::since; pub struct After;\n", {"since"}, "pub struct After;\n"},
        // What may be used from outside the file, and other crates' names, stay.
        {"pub use toolgate::since;\npub(crate) use toolgate::before;\n",
         {"since", "before"},
         "pub use toolgate::since;\npub(crate) use toolgate::before;\n"},
        {"use other::since;\n", {"since"}, "use other::since;\n"},
        // Names for the crate itself go as names for a macro do.
        {"use toolgate as t;\n", {"t"}, ""},
        {"use toolgate::{self as t};\n", {"t"}, ""},
        {"use toolgate::{self as t, attr};\n", {"t", "attr"}, ""},
        {"use toolgate::{self as t, attr};\n", {"attr"}, "use toolgate::{self as t};\n"},
        {"use toolgate::{self as t, attr};\n", {"t"}, "use toolgate::attr;\n"},
        {"use toolgate as _;\n", {"_"}, "use toolgate as _;\n"},
        // In inline modules and macro calls too.
        {"mod m {\n    use toolgate::{since, before};\n}\ncfg_if! { if #[cfg(x)] { use toolgate::since; } }\n",
         {"since"},
         "mod m {\n    use toolgate::before;\n}\ncfg_if! { if #[cfg(x)] { } }\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(without(c.text, c.unused), c.after) << c.text;

    // A glob goes when one name it brings was used and none is any more.
    const std::vector<std::string>& glob = glob_imported_names();
    // Of the three checks that follow, the first lists only one of the glob's names as unused, so
    // the others may still need the glob. The second has one name that lost its last use and none
    // left in use, so the glob goes. In the third no name was used before the fix, so the glob was
    // idle already and is not the fix's to remove.
    std::set<std::string> all(glob.begin(), glob.end());
    EXPECT_EQ(without("use toolgate::*;\n", {glob[0]}), "use toolgate::*;\n");
    EXPECT_EQ(without("use toolgate::*;\n", {glob[0]}, all), "");
    EXPECT_EQ(without("use toolgate::*;\n", {}, all), "use toolgate::*;\n");

    // Lists nested deeper than any written by hand are left whole.
    std::string deep = std::string(40, '{') + "before" + std::string(40, '}');
    // `since` goes, and the outer list, down to one entry, loses its braces. The 40 pairs around
    // `before` remain, and so does `before`, although it is listed as unused.
    EXPECT_EQ(without("use toolgate::{since, " + deep + "};\n", {"since", "before"}), "use toolgate::" + deep + ";\n");
}

// An identifier counts as `bare` when it stands alone and as `by_path` when it is reached through
// a path such as `super::`. A path that starts at one of `kCrates` counts as neither, since it
// names the macro without any import.
TEST(Imports, WhatMayReferToAnImport) {
    struct Case {
        const char* text;
        std::size_t bare, by_path;
    };
    // Fields and methods after a dot, `$since` in a macro and the names inside a `use` of toolgate
    // count as nothing. In the last row four of the five `since` are words of a predicate or a
    // selector: those in `cfg(since)`, in `any(since)`, in the argument of `since(since)` and in
    // `toolgate::cfg!`. Only the attribute that `cfg_attr` applies is left, hence 1.
    const Case cases[] = {
        {"#[since(1.0)] fn f() {}", 1, 0},
        {"#[cfg_attr(x, since(1.0))] fn f() {} fn g() { since!(); }", 2, 0},
        {"#[toolgate::since(1.0)] #[::tg::since(1.0)] fn f() {}", 0, 0},
        {"fn f() { x.since(); y.since }", 0, 0},
        {"macro_rules! m { ($since:ident) => { $since } }", 0, 0},
        {"use toolgate::{since, before}; use ::toolgate::since as other;", 0, 0},
        // Other paths to the import, and local names that may shadow it.
        {"use super::since; fn f() { crate::m::since!() }", 0, 2},
        {"fn since() {} struct S { since: u8 }", 2, 0},
        // The words of predicates and selectors are the compiler's or the macros' own.
        {"#[cfg(since)] #[cfg_attr(any(since), since(since))] fn f() { toolgate::cfg!(since(1.0)); }", 1, 0},
    };
    for (const Case& c : cases) {
        native::Host host;
        LexError error;
        std::optional<LexedFile> lexed = LexedFile::lex(host, c.text, error);
        // Stops the test here on a lexing error, because the next line dereferences the result.
        ASSERT_TRUE(lexed) << error.message;
        References found = references(lexed->tokens(), "since", kCrates);
        EXPECT_EQ(found.bare, c.bare) << c.text;
        EXPECT_EQ(found.by_path, c.by_path) << c.text;
    }
}

// The fixed crate builds under its own `#![deny(unused_imports)]`; a second
// run changes nothing. The same with PATH, where which file declares which is
// read from the files given.
TEST(Imports, FixedCrateStillBuilds) {
    if (shell("cargo --version", ".") != 0) GTEST_SKIP() << "needs cargo";
    // The target directory lies outside the temporary tree, so both passes of the loop can reuse
    // what is built there. `--offline` keeps cargo from the network.
    const std::string check = "CARGO_TARGET_DIR=" + testing::quoted(TOOLGATE_CLI_CARGO_TARGET_DIR) +
                              " cargo check --offline";
    // Each pass copies the fixture afresh, since the fix rewrites the files in place. An empty
    // list runs the audit without PATH.
    for (const std::vector<std::string>& paths : {std::vector<std::string>{}, std::vector<std::string>{"src"}}) {
        TempTree tree({});
        std::filesystem::path crate = copy_fixture(tree, "fix_imports");
        ASSERT_EQ(shell(check, crate), 0) << "the fixture must compile before the fix";
        std::vector<std::string> args = {"audit", "--fix", "--allow-no-vcs"};
        args.insert(args.end(), paths.begin(), paths.end());

        Outcome fixed = run(args, crate);
        EXPECT_EQ(fixed.status, 0) << fixed.err;
        // `rfind` with position 0 can match only at the start, so this is a prefix test: the two
        // files must be reported first, in this order and with these counts, and whatever follows
        // is free.
        EXPECT_EQ(fixed.err.rfind("       Fixed src/lib.rs (5 fixes)\n       Fixed src/other.rs (2 fixes)\n", 0), 0u)
            << fixed.err;
        for (const char* file : {"lib.rs", "other.rs"})
            EXPECT_EQ(slurp(crate / "src" / file), slurp(kFixtures / "expected" / "fix_imports" / file)) << file;
        // Compared with the fixture itself and not with an expected copy, because the fix must
        // leave this file as it was.
        EXPECT_EQ(slurp(crate / "src/child.rs"), slurp(kFixtures / "fix_imports/src/child.rs"));
        EXPECT_EQ(shell(check, crate), 0) << "the fixed crate must compile";

        // The same arguments on the crate already fixed. A `Fixed` line here would mean that the
        // first run left work behind or that its own output gets edited again.
        Outcome again = run(args, crate);
        EXPECT_EQ(again.err.find("Fixed"), std::string::npos) << again.err;
        for (const char* file : {"lib.rs", "other.rs"})
            EXPECT_EQ(slurp(crate / "src" / file), slurp(kFixtures / "expected" / "fix_imports" / file)) << file;
    }
}

// Every form of import that names the crate or its macros goes with its last
// use, and the crate still builds under `#![deny(unused_imports)]`.
TEST(Imports, EveryFormGoesWithItsLastUse) {
    if (shell("cargo --version", ".") != 0) GTEST_SKIP() << "needs cargo";
    // Three levels above the fixtures lies the toolgate crate, which the manifest below takes as a
    // path dependency.
    const std::string toolgate = kFixtures.parent_path().parent_path().parent_path().string();
    // The empty `[workspace]` table makes the crate its own workspace root, so cargo looks for
    // none in the directories above. With a minimum of 1.70, `since(1.20)` holds on every
    // supported release and its gate can go, while `since(1.80)` is still open and must stay. That
    // is why `tgl` keeps a use in d.rs and `attr` does not.
    TempTree tree({
        {"Cargo.toml",
         "[package]\nname = \"forms\"\nversion = \"0.1.0\"\nedition = \"2021\"\nrust-version = "
         "\"1.70\"\n[workspace]\n[dependencies]\ntoolgate = { path = \"" +
             toolgate + "\" }\n"},
        {"src/lib.rs", "#![deny(unused_imports)]\npub mod a;\npub mod b;\npub mod c;\npub mod d;\n"},
        {"src/a.rs", "use toolgate as tg;\n#[tg::since(1.20)]\npub fn f() {}\n"},
        {"src/b.rs", "use toolgate::{self as tg};\n#[tg::since(1.20)]\npub fn f() {}\n"},
        {"src/c.rs", "#[cfg(any(unix, not(unix)))]\nuse toolgate::*;\n#[since(1.20)]\npub fn f() {}\n"},
        {"src/d.rs",
         "use toolgate::{self as tgl, attr};\n#[attr(since(1.20), inline)]\npub fn f() {}\n#[tgl::since(1.80)]\npub fn "
         "g() {}\n"},
    });
    const std::string check = "CARGO_TARGET_DIR=" + testing::quoted(TOOLGATE_CLI_CARGO_TARGET_DIR) +
                              " cargo check --offline";
    ASSERT_EQ(shell(check, tree.root()), 0) << "the crate must compile before the fix";

    // An editor applying the one suggestion of a.rs, b.rs or c.rs gets what --fix gives.
    Outcome suggested = run({"audit", "--message-format=json"}, tree.root());
    // The fixed text of each file by name. Every message starts again from the file on disk, so
    // the edits of one message must remove both the gate and the import; split over two messages,
    // the second would overwrite the first and the comparison would fail.
    std::map<std::string, std::string> texts;
    std::istringstream lines(suggested.out);
    for (std::string line; std::getline(lines, line);) {
        std::string error;
        std::optional<json::Value> v = json::parse(line, error);
        ASSERT_TRUE(v) << error;
        const json::Value* message = v->get("message");
        // Lines that carry no diagnostic are passed over.
        if (!message) continue;
        std::string file = message->get("spans")->array.at(0).get_string("file_name").value_or("");
        if (file == "src/d.rs") continue;
        std::vector<Edit> edits;
        // The spans of all children are gathered before any is applied, because their byte offsets
        // all refer to the unedited file.
        for (const json::Value& child : message->get("children")->array)
            for (const json::Value& span : child.get("spans")->array)
                edits.push_back(Edit{Range{static_cast<std::size_t>(span.get("byte_start")->number),
                                           static_cast<std::size_t>(span.get("byte_end")->number)},
                                     span.get_string("suggested_replacement").value_or("")});
        // Back to front, for the same reason as in `without`.
        std::sort(edits.begin(), edits.end(),
                  [](const Edit& a, const Edit& b) { return a.range.begin > b.range.begin; });
        std::string text = slurp(tree.root() / file);
        for (const Edit& e : edits) text.replace(e.range.begin, e.range.end - e.range.begin, e.replacement);
        texts[file] = text;
    }
    // Comparing the whole map also catches a file that got no suggestion and a message about a
    // file that should have none.
    EXPECT_EQ(texts,
              (std::map<std::string, std::string>{
                  {"src/a.rs", "pub fn f() {}\n"}, {"src/b.rs", "pub fn f() {}\n"}, {"src/c.rs", "pub fn f() {}\n"}}))
        << suggested.out;

    Outcome fixed = run({"audit", "--fix", "--allow-no-vcs"}, tree.root());
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    for (const char* file : {"a.rs", "b.rs", "c.rs"}) EXPECT_EQ(slurp(tree.root() / "src" / file), "pub fn f() {}\n");
    // `attr(since(1.20), inline)` becomes plain `inline`, which was the last use of `attr`. The
    // import shrinks to `{self as tgl}`, still needed by the gate on `g`, and keeps its braces
    // because of `self`.
    EXPECT_EQ(slurp(tree.root() / "src/d.rs"),
              "use toolgate::{self as tgl};\n#[inline]\npub fn f() {}\n#[tgl::since(1.80)]\npub fn g() {}\n");
    EXPECT_EQ(shell(check, tree.root()), 0) << "the fixed crate must compile";
}

}  // namespace
}  // namespace toolgate::cli
