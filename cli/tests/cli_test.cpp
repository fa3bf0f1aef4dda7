// The `toolgate` executable end to end: eval on every channel, audit on
// fixture crates, exit statuses.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <tuple>

#include "json.hpp"
#include "lints.hpp"
#include "outcome.hpp"
#include "selectors/expr.hpp"
#include "support.hpp"

namespace toolgate::cli {
namespace {

using testing::copy_fixture;
using testing::kFixtures;
using testing::quoted;
using testing::run;
using testing::shell;
using testing::slurp;
using testing::TempTree;

// The compiler is named with --rustc as a bare version, as the line of rustc --version or as the
// full output of rustc -vV. True and false are both answers, so either leaves the status at 0.
TEST(Eval, EachChannel) {
    struct Case {
        const char* selector;
        const char* rustc;
        const char* printed;
    };
    // In the verbose form the facts stand on labelled lines. The commit date 2026-05-19 makes this
    // the nightly of 2026-05-20, so nightly(2026-05-19) is false and since(2026-05-20) is true.
    const char* nightly_vv =
        "rustc 1.97.0-nightly (e50aa6fba 2026-05-19)\nbinary: rustc\ncommit-hash: e50aa6fba\n"
        "commit-date: 2026-05-19\nhost: x86_64-unknown-linux-gnu\nrelease: 1.97.0-nightly\n";
    // The bound of before is excluded: 1.79.0 is not before(1.79). A beta counts as its release
    // for since, so 1.81.0-beta.3 meets since(1.81) without being stable(1.81). The two -dev
    // versions carry no date; before(2016-01-01) fails for them and since(2999-12-31) holds, so
    // they rank after both dates.
    const Case cases[] = {
        {"all(stable, since(1.79), stable(1.79.0))", "1.79.0", "true\n"},
        {"any(beta, nightly, before(1.79))", "rustc 1.79.0", "false\n"},
        {"all(beta, since(1.81), not(stable(1.81)))", "rustc 1.81.0-beta.3", "true\n"},
        // A nightly is dated the day after its commit.
        {"all(nightly, nightly(2026-05-20), since(1.97))", "rustc 1.97.0-nightly (e50aa6fba 2026-05-19)", "true\n"},
        {"nightly(2026-05-19)", nightly_vv, "false\n"},
        {"all(nightly, since(2026-05-20), before(2026-05-21))", nightly_vv, "true\n"},
        {"all(nightly, not(stable), before(2016-01-01))", "rustc 1.98.0-dev", "false\n"},
        {"all(nightly, since(2999-12-31), not(nightly(2026-05-20)))", "1.98.0-dev", "true\n"},
    };
    for (const Case& c : cases) {
        Outcome o = run({"eval", c.selector, "--rustc", c.rustc});
        EXPECT_EQ(o.status, 0) << c.selector << " on " << c.rustc << ": " << o.err;
        EXPECT_EQ(o.out, c.printed) << c.selector << " on " << c.rustc;
    }
}

// Without --rustc, eval runs the rustc it finds on PATH. Shell scripts play the compiler here: one
// prints the version of a beta, the other only exits with 3.
TEST(Eval, AsksTheCompilerOnPath) {
    TempTree bin({{"rustc", "#!/bin/sh\nprintf 'rustc 1.81.0-beta.3 (abc 2026-01-01)\\nrelease: 1.81.0-beta.3\\n'\n"},
                  {"broken/rustc", "#!/bin/sh\nexit 3\n"}});
    // The execute bit is needed, or neither script could be started.
    std::filesystem::permissions(bin.root() / "rustc", std::filesystem::perms::owner_all);
    std::filesystem::permissions(bin.root() / "broken/rustc", std::filesystem::perms::owner_all);
    // PATH holds this one directory, so an installed compiler cannot be picked up by mistake. The
    // script still starts, as its first line names /bin/sh by absolute path.
    Outcome beta = run({"eval", "beta"}, ".", "PATH=" + quoted(bin.root().string()));
    EXPECT_EQ(beta.status, 0) << beta.err;
    EXPECT_EQ(beta.out, "true\n");

    // This compiler starts but fails, and the message points to --rustc as the way round it.
    Outcome broken = run({"eval", "beta"}, ".", "PATH=" + quoted((bin.root() / "broken").string()));
    EXPECT_EQ(broken.status, 101);
    EXPECT_EQ(broken.err, "error: `rustc -vV` failed; name the compiler with --rustc VERSION-TEXT\n");
    // Here no program can be started at all, which has a message of its own but the same status.
    Outcome missing = run({"eval", "beta"}, ".", "PATH=/nonexistent");
    EXPECT_EQ(missing.status, 101);
    EXPECT_NE(missing.err.find("cannot run `rustc -vV`"), std::string::npos) << missing.err;
}

TEST(Eval, MalformedSelectorsShowWhere) {
    // The empty selector's message is taken from the parser's own constant, which keeps this test
    // in step when the keywords change.
    const std::string keywords(expr::KEYWORD_LIST.str().data(), expr::KEYWORD_LIST.str().size());
    // The carets mark what stands where something else was expected: beta starts at column 12,
    // after the 11 characters of "any(stable ". A missing parenthesis marks the word before it, an
    // empty selector gets one caret at column 1, and an unclosed group is marked at its opening
    // parenthesis, column 4 of "not(stable".
    const std::pair<const char*, std::string> cases[] = {
        {"any(stable beta)", "error: expected `,`\n  |\n1 | any(stable beta)\n  |            ^^^^\n\n"},
        {"since", "error: expected `(` after `since`\n  |\n1 | since\n  | ^^^^^\n\n"},
        {"", "error: " + keywords + "\n  |\n1 | \n  | ^\n\n"},
        {"not(stable", "error: this file contains an unclosed delimiter\n  |\n1 | not(stable\n  |    ^\n\n"},
    };
    for (const auto& [selector, message] : cases) {
        Outcome o = run({"eval", selector, "--rustc", "1.79.0"});
        EXPECT_EQ(o.status, 1) << selector;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, message) << selector;
    }
    // The patch number is missing from 1.79, and a release needs all three parts. The trouble lies
    // in the option and not in the selector, so no source line is shown.
    Outcome bad_version = run({"eval", "stable", "--rustc", "rustc 1.79"});
    EXPECT_EQ(bad_version.status, 1);
    EXPECT_EQ(bad_version.err,
              "error: cannot read the compiler version: the compiler's release number is not of the form "
              "1.MINOR.PATCH\n");
}

// Reads one cargo message as rust-analyzer and rustfix do (cargo_metadata's
// `Message::CompilerMessage` over rustc's `Diagnostic`): every field they
// require is there with its type.
void expect_compiler_message(const json::Value& m, const std::string& line) {
    using K = json::Value::Kind;
    // Records a failure without stopping when the field is absent or of another kind, and returns
    // the outcome, so a caller can look inside a field only after it is known to be there.
    auto has = [&](const json::Value& v, const char* key, K kind) {
        const json::Value* field = v.get(key);
        EXPECT_TRUE(field && field->kind == kind) << key << " in " << line;
        return field && field->kind == kind;
    };
    // An ASSERT returns from this function alone; messages_of then goes on with the next line.
    ASSERT_EQ(m.get_string("reason"), std::optional<std::string>("compiler-message")) << line;
    has(m, "package_id", K::String);
    has(m, "manifest_path", K::String);
    if (has(m, "target", K::Object)) {
        for (const char* key : {"name", "src_path", "edition"}) has(*m.get("target"), key, K::String);
    }
    ASSERT_TRUE(has(m, "message", K::Object));
    const json::Value& d = *m.get("message");
    has(d, "message", K::String);
    has(d, "rendered", K::String);
    std::string level = d.get_string("level").value_or("");
    // Notes are not accepted, so this check suits only output that has none, as that of the gates
    // fixture.
    EXPECT_TRUE(level == "error" || level == "warning") << line;
    // A code may be absent or null. One that is there must carry the toolgate:: prefix, which a
    // warning from unknown_lints would not.
    if (const json::Value* code = d.get("code"); code && code->kind != K::Null) {
        EXPECT_EQ(code->get_string("code").value_or("").rfind("toolgate::", 0), 0u) << line;
    }
    // Checks the spans of one diagnostic and then calls itself for the children, which have the
    // same shape. The lambda needs a named std::function to call itself, and it captures that name
    // by reference, so it must not be used after this function returns.
    std::function<void(const json::Value&)> diagnostic = [&](const json::Value& v) {
        ASSERT_TRUE(has(v, "spans", K::Array) && has(v, "children", K::Array));
        for (const json::Value& span : v.get("spans")->array) {
            has(span, "file_name", K::String);
            for (const char* key : {"byte_start", "byte_end", "line_start", "line_end", "column_start", "column_end"})
                has(span, key, K::Number);
            has(span, "is_primary", K::Bool);
            has(span, "text", K::Array);
            const json::Value* applicability = span.get("suggestion_applicability");
            // The key is expected on each span, with null where nothing is suggested. A string
            // makes the span a suggested edit, and MachineApplicable is the mark by which tools
            // such as rustfix apply it unasked.
            if (span.get("suggested_replacement")->kind == K::String) {
                EXPECT_EQ(applicability->string, "MachineApplicable") << line;
            }
        }
        for (const json::Value& child : v.get("children")->array) diagnostic(child);
    };
    diagnostic(d);
}

// Each line of `out` as one JSON object; the last is cargo's build-finished.
std::vector<json::Value> messages_of(const std::string& out) {
    std::vector<json::Value> messages;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::string error;
        std::optional<json::Value> v = json::parse(line, error);
        EXPECT_TRUE(v) << error << ": " << line;
        // A line that is not JSON has already failed the test; skipping it lets the later lines be
        // checked too.
        if (!v) continue;
        if (v->get_string("reason") == std::optional<std::string>("compiler-message"))
            expect_compiler_message(*v, line);
        // Moving comes last because the check above still reads the value.
        messages.push_back(std::move(*v));
    }
    return messages;
}

// Audits one fixture crate as text and as JSON. The text must equal the stored report byte for
// byte, so a change of wording or order also needs a change to expected/gates.txt.
TEST(Audit, FixtureReportsMatch) {
    Outcome human = run({"audit"}, kFixtures / "gates");
    // The crate contains errors, hence 101, the status cargo uses for a failed build.
    EXPECT_EQ(human.status, 101) << human.err;
    EXPECT_EQ(human.out, "");
    EXPECT_EQ(human.err, slurp(kFixtures / "expected" / "gates.txt"));

    // One message a line, as cargo prints them; the fix is a suggestion.
    Outcome json_run = run({"audit", "--message-format", "json"}, kFixtures / "gates");
    EXPECT_EQ(json_run.status, 101);
    std::vector<json::Value> messages = messages_of(json_run.out);
    // Seven findings and the closing build-finished. A mismatch must stop the test here, because
    // the first and last messages are read next.
    ASSERT_EQ(messages.size(), 8u) << json_run.out;
    // The closing message has to agree with the exit status.
    EXPECT_EQ(messages.back().get("success")->boolean, false);
    const json::Value& first = *messages[0].get("message");
    EXPECT_EQ(first.get("code")->get_string("code"), std::optional<std::string>("toolgate::always_true"));
    // Comparing with the lint table instead of a copy of its text lets the explanation be reworded
    // in one place.
    EXPECT_EQ(first.get("code")->get_string("explanation"),
              std::optional<std::string>(lint_info(Lint::AlwaysTrue).explanation));
    const json::Value& span = first.get("spans")->array.at(0);
    EXPECT_EQ(span.get_string("file_name"), std::optional<std::string>("src/lib.rs"));
    EXPECT_EQ(span.get("line_start")->number, 14);
    EXPECT_EQ(span.get("column_start")->number, 1);
    EXPECT_EQ(span.get("column_end")->number, 25);
    // The fix comes as the last child, a help whose own span holds the replacement. An empty
    // replacement deletes the gate.
    const json::Value& help = first.get("children")->array.back();
    EXPECT_EQ(help.get_string("level"), std::optional<std::string>("help"));
    EXPECT_EQ(help.get("spans")->array.at(0).get_string("suggested_replacement"), std::optional<std::string>(""));

    // Without rust-version toolgate's own minimum counts; toolgate renamed in Cargo.toml and aliased.
    Outcome renamed = run({"audit", "--message-format=short"}, kFixtures / "no_msrv");
    EXPECT_EQ(renamed.status, 0) << renamed.err;
    // Shared middle part of the three messages that judge a gate by the minimum.
    const std::string at_63 = " on every compiler at or after 1.63.0, the minimum supported release: ";
    // The date 2025-02-30 leads to two warnings: one at column 1 for a gate that is always false,
    // and one at column 17 for the date itself. With the two gates before it, that makes the four
    // in the summary.
    EXPECT_EQ(renamed.err, "src/main.rs:8:1: warning: `since(1.0)` is always true" + at_63 +
                               "the gate can go\n"
                               "src/main.rs:11:1: warning: `before(1.0)` is always false" +
                               at_63 +
                               "the gated item is dead code\n"
                               "src/main.rs:15:1: warning: `nightly(2025-02-30)` is always false" +
                               at_63 +
                               "the gated item is dead code\n"
                               "src/main.rs:15:17: warning: this date is no day of the calendar: February 2025 has "
                               "28 days\n"
                               "audit: `no-msrv`: 1 file, 0 errors, 4 warnings (minimum supported release 1.63.0, "
                               "toolgate's own: the package sets no rust-version)\n");
}

// The working directory decides which crate is audited, and the brackets at the end of the summary
// tell where its minimum came from: the manifest, --msrv or toolgate itself.
TEST(Audit, TheCurrentCrateAndItsMinimum) {
    // From inside the crate, the whole crate; --msrv overrides Cargo.toml.
    Outcome from_src = run({"audit"}, kFixtures / "gates" / "src");
    // Paths follow the working directory: seen from src, the file is plain more.rs, while the
    // manifest, which lies above, is given by its full path.
    EXPECT_NE(from_src.err.find(" --> more.rs:9:18\n"), std::string::npos) << from_src.err;
    EXPECT_NE(from_src.err.find("minimum supported release 1.70.0, from " +
                                (kFixtures / "gates" / "Cargo.toml").string() + ")\n"),
              std::string::npos)
        << from_src.err;
    Outcome newer = run({"audit", "--msrv", "1.80"}, kFixtures / "gates");
    // From the last "audit: " on there is only the summary line. The higher the minimum, the more
    // gates are settled by it: 7 warnings at 1.80.0 here against 5 at 1.63.0 below.
    EXPECT_EQ(newer.err.substr(newer.err.rfind("audit: ")),
              "audit: `gates`: 2 files, 2 errors, 7 warnings (minimum supported release 1.80.0, from --msrv)\n");
    // No compiler older than toolgate's own minimum builds the crate.
    Outcome oldest = run({"audit", "--msrv", "1.30"}, kFixtures / "gates");
    EXPECT_EQ(oldest.err.substr(oldest.err.rfind("audit: ")),
              "audit: `gates`: 2 files, 2 errors, 5 warnings (minimum supported release 1.63.0, toolgate's own: "
              "--msrv 1.30.0 is older)\n");
}

// With no path the audit starts from cargo's targets and follows their mod declarations. With a
// path it takes the files below that path, whether or not a target reaches them.
TEST(Audit, OnlyWhatCargoCompilesUnlessAPathIsGiven) {
    // The files cover the ways a module is found: a.rs with a/inner.rs, a #[path] attribute, a
    // file inside an inline module, and e/mod.rs. src/unreached.rs, tests/ui/fails.rs and the file
    // under target are named by no mod and are no targets of cargo's.
    TempTree tree({
        {"Cargo.toml", "[package]\nname = \"c\"\nversion = \"0.1.0\"\nrust-version = \"1.70\"\n[workspace]\n"},
        {"src/lib.rs",
         "#[toolgate::since(1.80)] fn f() {}\nmod a;\n#[path = \"odd/place.rs\"] mod b;\nmod c { mod d; }\n"
         "pub mod e;\n"},
        {"src/e/mod.rs", "mod f;\n"},
        {"src/e/f.rs", "#[toolgate::since(1.5)] fn f() {}\n"},
        {"src/a.rs", "mod inner;\n"},
        {"src/a/inner.rs", "#[toolgate::since(1.0)] fn f() {}\n"},
        {"src/odd/place.rs", "#[toolgate::since(1.1)] fn f() {}\n"},
        {"src/c/d.rs", "#[toolgate::since(1.2)] fn f() {}\n"},
        {"src/unreached.rs", "#[toolgate::since(1.3)] fn f() {}\n"},
        {"tests/ui/fails.rs", "#[toolgate::since(x)] fn f() {}\n"},
        {"tests/it.rs", "#[toolgate::since(1.4)] fn f() {}\n"},
        {"target/debug/build/out.rs", "#[toolgate::since(1.0)] fn f() {}\n"},
    });
    Outcome cargo = run({"audit", "--message-format=short"}, tree.root());
    EXPECT_EQ(cargo.status, 0) << cargo.err;
    for (const char* file :
         {"src/a/inner.rs:1:1", "src/odd/place.rs:1:1", "src/c/d.rs:1:1", "src/e/f.rs:1:1", "tests/it.rs:1:1"})
        EXPECT_NE(cargo.err.find(std::string(file) + ": warning: "), std::string::npos) << file << cargo.err;
    EXPECT_EQ(cargo.err.find("unreached"), std::string::npos) << cargo.err;
    EXPECT_EQ(cargo.err.find("tests/ui"), std::string::npos) << cargo.err;
    // The eight are lib.rs, a.rs, a/inner.rs, odd/place.rs, c/d.rs, e/mod.rs and e/f.rs under src,
    // and tests/it.rs. Five of them hold a gate that is always true under 1.70; since(1.80) in
    // lib.rs is not.
    EXPECT_NE(cargo.err.find("audit: `c`: 8 files, 0 errors, 5 warnings"), std::string::npos) << cargo.err;

    // An explicit path audits every file under it, fixtures included.
    Outcome path = run({"audit", "--message-format=short", "tests"}, tree.root());
    // A selector of since(x) is malformed and so an error. Its x is at column 19, after the 18
    // characters of "#[toolgate::since(".
    EXPECT_EQ(path.status, 101);
    EXPECT_NE(path.err.find("tests/ui/fails.rs:1:19: error: "), std::string::npos) << path.err;

    // Excluded by glob, relative to the workspace root.
    Outcome excluded = run(
        {"audit", "--exclude-files", "src/a", "--exclude-files", "./src/odd/", "--exclude-files", "**/it.rs",
         "--exclude-files", "src/nothing/**", "--exclude-files", "src/c/**", "--exclude-files", "!src/c/d.rs"},
        tree.root());
    EXPECT_NE(excluded.err.find("audit: `c`: 5 files, 0 errors, 2 warnings"), std::string::npos) << excluded.err;
    // A pattern that matches nothing is warned about before any finding, in the form it was typed.
    EXPECT_EQ(excluded.err.rfind("warning: `--exclude-files src/nothing/**` matches no file the audit reads\n", 0), 0u)
        << excluded.err;
}

// The same before(1.65) is dead code in new, whose minimum is 1.80, but still needed in legacy,
// where the inherited 1.60 gives way to toolgate's 1.63.0. The package renamed depends on toolgate
// under the name gate, so its attribute has to be recognized as gate::since.
TEST(Audit, EachPackageByItsOwnMinimumAndNames) {
    TempTree tree({
        {"Cargo.toml",
         "[workspace]\nmembers = [\"new\", \"legacy\", \"renamed\"]\n"
         "[workspace.package]\nrust-version = \"1.60\"\n"},
        {"new/Cargo.toml", "[package]\nname = \"new\"\nversion = \"0.1.0\"\nrust-version = \"1.80\"\n"},
        {"new/src/lib.rs", "#[toolgate::before(1.65)] fn f() {}\n"},
        {"legacy/Cargo.toml", "[package]\nname = \"legacy\"\nversion = \"0.1.0\"\nrust-version.workspace = true\n"},
        {"legacy/src/lib.rs", "#[toolgate::before(1.65)] fn f() {}\n"},
        {"renamed/Cargo.toml",
         "[package]\nname = \"renamed\"\nversion = \"0.1.0\"\nrust-version = \"1.70\"\n"
         "[dependencies]\ngate = { package = \"toolgate\", path = \"" +
             kFixtures.parent_path().parent_path().parent_path().string() + "\" }\n"},
        {"renamed/src/main.rs", "#[gate::since(1.34)] fn main() {}\n"},
    });
    Outcome root = run({"audit", "--message-format=short"}, tree.root());
    EXPECT_EQ(root.status, 0) << root.err;
    // The findings of all packages come first, then the summaries in the order of the workspace's
    // members.
    EXPECT_EQ(root.err,
              "new/src/lib.rs:1:1: warning: `before(1.65)` is always false on every compiler at or after 1.80.0, the "
              "minimum supported release: the gated item is dead code\n"
              "renamed/src/main.rs:1:1: warning: `since(1.34)` is always true on every compiler at or after 1.70.0, "
              "the minimum supported release: the gate can go\n"
              "audit: `new`: 1 file, 0 errors, 1 warning (minimum supported release 1.80.0, from new/Cargo.toml)\n"
              "audit: `legacy`: 1 file, 0 errors, 0 warnings (minimum supported release 1.63.0, toolgate's own: the "
              "rust-version 1.60.0 inherited from Cargo.toml is older)\n"
              "audit: `renamed`: 1 file, 0 errors, 1 warning (minimum supported release 1.70.0, from "
              "renamed/Cargo.toml)\n");
    Outcome one = run({"audit", "-p", "legacy"}, tree.root());
    EXPECT_EQ(one.err,
              "audit: `legacy`: 1 file, 0 errors, 0 warnings (minimum supported release 1.63.0, toolgate's own: the "
              "rust-version 1.60.0 inherited from Cargo.toml is older)\n");
    // From inside a member's directory only that member is audited.
    Outcome inside = run({"audit", "--message-format=short"}, tree.root() / "new" / "src");
    EXPECT_NE(inside.err.find("audit: `new`"), std::string::npos);
    EXPECT_EQ(inside.err.find("audit: `legacy`"), std::string::npos) << inside.err;
    // With --manifest-path the package is chosen without regard to the working directory.
    Outcome manifest = run({"audit", "--manifest-path", (tree.root() / "renamed" / "Cargo.toml").string()});
    EXPECT_NE(manifest.err.find("audit: `renamed`: 1 file, 0 errors, 1 warning"), std::string::npos) << manifest.err;
    // The command line itself is well formed, so an unknown package gives 101 and not the 1 of a
    // usage error.
    EXPECT_EQ(run({"audit", "-p", "missing"}, tree.root()).status, 101);
    // `--exclude SPEC` skips packages as cargo's does, and warns of a spec that names none.
    Outcome excluded = run({"audit", "--workspace", "--exclude", "new", "--exclude=renamed@0.1", "--exclude", "gone",
                            "--message-format=short", "-q"},
                           tree.root());
    // Only legacy is left. It has no findings and -q drops its summary, so the warning about gone
    // is the whole output. An --exclude that matches nothing only warns, where such a -p fails.
    EXPECT_EQ(excluded.status, 0) << excluded.err;
    EXPECT_EQ(excluded.err,
              "warning: excluded package(s) `gone` not found in workspace `" + tree.root().string() + "`\n");
    EXPECT_EQ(run({"audit", "--workspace", "--exclude", "new"}, tree.root()).err.find("audit: `new`"),
              std::string::npos);
}

// Each target is a crate of its own: `#[macro_use]` in a test names the
// macros in that test only.
TEST(Audit, NamesPerTarget) {
    // A bare #[since(1.0)] stands in both crates. It counts in tests/common/mod.rs because the
    // root of that crate, t.rs, imports the macros; in src/lib.rs nothing does, so there it is
    // taken for some other attribute and goes unreported.
    TempTree tree({
        {"Cargo.toml", "[package]\nname = \"c\"\nversion = \"0.1.0\"\n[workspace]\n"},
        {"src/lib.rs", "#[since(1.0)] fn own_attribute() {}\n"},
        {"tests/t.rs", "#[macro_use] extern crate toolgate;\nmod common;\n"},
        {"tests/common/mod.rs", "#[since(1.0)] fn f() {}\n"},
    });
    Outcome o = run({"audit", "--message-format=short"}, tree.root());
    EXPECT_EQ(o.err.find("src/lib.rs"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("tests/common/mod.rs:1:1: warning: `since(1.0)` is always true"), std::string::npos) << o.err;
}

// Options and allow comments together decide whether a finding is an error, a warning or not
// reported, and one error is enough for status 101.
TEST(Audit, LevelsAllowCommentsAndExitStatus) {
    // Only the gate on a can be reported. The comment right above b allows its lint; the one above
    // c follows another comment and lists two lints, one of them with the toolgate:: prefix.
    TempTree tree({
        {"Cargo.toml", "[package]\nname = \"c\"\nversion = \"0.1.0\"\nrust-version = \"1.70\"\n[workspace]\n"},
        {"src/lib.rs",
         "#[toolgate::since(1.34)] fn a() {}\n"
         "// toolgate: allow(always_true)\n#[toolgate::since(1.35)] fn b() {}\n"
         "// why: kept for the docs\n// toolgate: allow(toolgate::always_false, always_true)\n"
         "#[toolgate::before(1.0)] fn c() {}\n"},
    });
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* summary;
    };
    // Denying warnings raises only what is still a warning, so in the fourth row always_true stays
    // allowed although -D warnings comes after it. In the last row warnings stands for all of them
    // at once.
    const Case cases[] = {
        {{"audit"}, 0, "0 errors, 1 warning"},
        {{"audit", "-D", "warnings"}, 101, "1 error, 0 warnings"},
        {{"audit", "--deny=always_true"}, 101, "1 error, 0 warnings"},
        {{"audit", "-A", "always_true", "-D", "warnings"}, 0, "0 errors, 0 warnings"},
        {{"audit", "-A", "warnings"}, 0, "0 errors, 0 warnings"},
    };
    for (const Case& c : cases) {
        Outcome o = run(c.args, tree.root());
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.summary), std::string::npos) << o.err;
    }
    Outcome denied = run({"audit", "-D", "warnings"}, tree.root());
    EXPECT_NE(denied.err.find("error: `since(1.34)`"), std::string::npos) << denied.err;
    // The user did not name this lint, so the note tells which option turned its warning into an
    // error.
    EXPECT_NE(denied.err.find("= note: `#[deny(toolgate::always_true)]` implied by `-D warnings`\n"), std::string::npos)
        << denied.err;
}

// Colour needs an option or a variable that asks for it: the plain run at the end, whose output is
// captured, must not contain a single escape character.
TEST(Audit, ColourOnRequest) {
    TempTree tree(std::map<std::string, std::string>{
        {"Cargo.toml", "[package]\nname = \"c\"\nversion = \"0.1.0\"\n[workspace]\n"},
        {"src/lib.rs", "#[toolgate::since(1.0)] fn a() {}\n"}});
    EXPECT_NE(run({"audit", "--color=always"}, tree.root()).err.find("\x1b[1m\x1b[33mwarning"), std::string::npos);
    // An empty NO_COLOR does not count as a wish for no colour. Index 0 also shows that the
    // warning is the first thing printed.
    EXPECT_EQ(run({"audit"}, tree.root(), "CLICOLOR_FORCE=1 NO_COLOR=").err.find("\x1b[1m\x1b[33mwarning"), 0u);
    EXPECT_EQ(run({"audit"}, tree.root()).err.find('\x1b'), std::string::npos);
}

// First a crate with nothing to report, then the same crate with two files that cannot be read as
// Rust.
TEST(Audit, CleanTreesAndUnreadableFiles) {
    // Under 1.70 since(1.80) is true on some compilers and false on others, so the gate is needed
    // and there is no finding. notes.txt belongs to no target, and its gate is not counted.
    TempTree tree({
        {"Cargo.toml", "[package]\nname = \"c\"\nversion = \"0.1.0\"\nrust-version = \"1.70\"\n[workspace]\n"},
        {"src/lib.rs", "#[toolgate::since(1.80)] fn f() {}\n"},
        {"notes.txt", "#[toolgate::since(1.0)]"},
    });
    Outcome clean = run({"audit"}, tree.root());
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
    EXPECT_EQ(clean.err,
              "audit: `c`: 1 file, 0 errors, 0 warnings (minimum supported release 1.70.0, from "
              "Cargo.toml)\n");

    // No mod names these two files, so the run below passes src as a path to reach them. The first
    // has a string literal that is not closed; the second uses the byte E9, which is a letter in
    // Latin-1 but not valid UTF-8 where it stands.
    tree.write("src/broken.rs", "// toolgate\nfn f() { \"open }\n");
    tree.write("src/latin1.rs", "// toolgate \xE9t\xE9\n");
    Outcome broken = run({"audit", "src"}, tree.root());
    EXPECT_EQ(broken.status, 101);
    EXPECT_NE(broken.err.find("error: this file does not tokenize: "), std::string::npos) << broken.err;
    // Column 10 is the quote that opens the unclosed string, after the 9 characters of "fn f() {
    // ".
    EXPECT_NE(broken.err.find(" --> src/broken.rs:2:10\n"), std::string::npos) << broken.err;
    // The line is shown with the bytes that are not UTF-8 escaped.
    EXPECT_NE(broken.err.find("error: this file is not valid UTF-8\n --> src/latin1.rs:1:13\n  |\n"
                              "1 | // toolgate \\xE9t\\xE9\n  |             ^\n"),
              std::string::npos)
        << broken.err;
    // Each of the two files counts as one error, and neither keeps the other from being reported.
    EXPECT_NE(broken.err.find("2 errors, 0 warnings"), std::string::npos) << broken.err;
}

// The manifest's rust-version is no version number, so any run that has to ask cargo about this
// crate fails, while mistakes in the options are reported before that.
TEST(Audit, UsageErrors) {
    TempTree tree(std::map<std::string, std::string>{
        {"Cargo.toml", "[package]\nname = \"c\"\nversion = \"0.1.0\"\nrust-version = \"one\"\n[workspace]\n"},
        {"src/lib.rs", ""}});
    // As cargo: 1 for a command line it cannot read, 101 for what stops the command.
    const std::tuple<std::vector<std::string>, int, std::string> cases[] = {
        {{"audit", "--msrv", "1.x"}, 1, "error: `--msrv 1.x` is not a release number like 1.70\n"},
        {{"audit", "missing"}, 101, "error: `cargo metadata` failed:\n"},
        {{"audit"}, 101, "error: `cargo metadata` failed:\n"},
        {{"audit", "--format", "json"},
         1,
         "error: unexpected argument '--format' found\n\nUsage: toolgate audit [OPTIONS] [PATH]...\n\nFor more "
         "information, try '--help'.\n"},
        {{"audit", "--manifest-path", "nowhere/Cargo.toml"}, 101, "error: no manifest at nowhere/Cargo.toml\n"},
        {{"audit", "--explain", "alwys_true"},
         1,
         "error: no lint named `alwys_true`\n\n  tip: did you mean `always_true`?\n"},
    };
    for (const auto& [args, status, message] : cases) {
        Outcome o = run(args, tree.root());
        EXPECT_EQ(o.status, status) << message;
        // Only the start of standard error is compared, because cargo's own explanation follows
        // the line about cargo metadata.
        EXPECT_EQ(o.err.substr(0, message.size()), message);
    }
    // With both a path and --msrv given, the manifest that cargo rejects does not stop the audit.
    EXPECT_EQ(run({"audit", "src", "--msrv", "1.70"}, tree.root()).status, 0);
    TempTree loose(std::map<std::string, std::string>{{"a.rs", "#[toolgate::since(1.0)] fn f() {}\n"}});
    // These 31 characters are enough to tell the message; the text after them is left open.
    EXPECT_EQ(run({"audit"}, loose.root()).err.substr(0, 31), "error: could not find `Cargo.to");
    // A file outside any package can be audited once --msrv supplies the minimum that a manifest
    // would have given.
    EXPECT_EQ(run({"audit", "a.rs", "--msrv", "1.70"}, loose.root()).status, 0);
}

TEST(Cli, CargoSubcommandVersionAndEvalRustc) {
    // A leading toolgate argument, as cargo passes it to its subcommands, is skipped, and the
    // command after it works as usual.
    EXPECT_EQ(run({"toolgate", "eval", "stable", "--rustc", "1.80.0"}).out, "true\n");
    EXPECT_EQ(run({"--version"}).out.rfind("toolgate ", 0), 0u);
    Outcome help = run({"toolgate", "audit", "--help"});
    // Other text comes before the usage line, so this searches for it after a line break instead
    // of at the start.
    EXPECT_NE(help.out.find("\nUsage: cargo toolgate audit [OPTIONS] [PATH]...\n\nOptions:\n"), std::string::npos)
        << help.out;
    // The script prints only the version line, without the labelled lines of rustc -vV, and that
    // is enough to see a beta.
    TempTree bin(std::map<std::string, std::string>{
        {"my-rustc", "#!/bin/sh\nprintf 'rustc 1.81.0-beta.3 (abc 2026-01-01)\\n'\n"}});
    std::filesystem::permissions(bin.root() / "my-rustc", std::filesystem::perms::owner_all);
    // RUSTC names the compiler by its path. As the file is called my-rustc, a search of PATH for
    // rustc could not have found it.
    Outcome beta = run({"eval", "beta"}, ".", "RUSTC=" + quoted((bin.root() / "my-rustc").string()));
    EXPECT_EQ(beta.out, "true\n") << beta.err;
}

// Runs --fix on a committed copy of a fixture three times: refused while the work tree is dirty,
// then applied, then repeated to show that a second pass changes nothing. Cargo compiles the crate
// before and after.
TEST(Fix, RemovesAlwaysTrueGatesAndTheCrateStillCompiles) {
    if (shell("git --version", ".") != 0 || shell("cargo --version", ".") != 0) GTEST_SKIP() << "needs git and cargo";
    TempTree tree({});
    // The fix rewrites files, so it works on a copy in the temporary tree and leaves the fixture
    // as it is.
    std::filesystem::path crate = copy_fixture(tree, "fix");
    // Name, address and signing are set on the command itself, so the commit does not depend on
    // the git settings of whoever runs the tests.
    const std::string git = "git -c user.name=t -c user.email=t@t -c commit.gpgsign=false ";
    const std::string check = "CARGO_TARGET_DIR=" + quoted(TOOLGATE_CLI_CARGO_TARGET_DIR) + " cargo check --offline";
    // Without this a fixture that was broken from the start would look like damage done by the
    // fix.
    ASSERT_EQ(shell(check, crate), 0) << "the fixture must compile before the fix";
    // The commit leaves a clean work tree, which --fix demands unless told otherwise.
    ASSERT_EQ(shell("git init -q && " + git + "add -A && " + git + "commit -qm fixture", crate), 0);
    std::string before = slurp(crate / "src/lib.rs");

    // Uncommitted changes: refused, nothing written.
    tree.write("fix/notes.txt", "draft\n");
    Outcome dirty = run({"audit", "--fix"}, crate);
    EXPECT_EQ(dirty.status, 101);
    EXPECT_NE(dirty.err.find("pass `--allow-dirty`:\n?? notes.txt\n"), std::string::npos) << dirty.err;
    EXPECT_EQ(slurp(crate / "src/lib.rs"), before);
    // With the file gone the work tree is clean again, and the next run needs no extra option.
    std::filesystem::remove(crate / "notes.txt");

    Outcome fixed = run({"audit", "--fix"}, crate);
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    // Six always-true gates are removed. The always-false before(1.60) is still reported, but only
    // as a warning, so the status is 0.
    EXPECT_EQ(fixed.err.rfind("       Fixed src/lib.rs (6 fixes)\nwarning: `before(1.60)` is always false", 0), 0u)
        << fixed.err;
    EXPECT_EQ(slurp(crate / "src/lib.rs"), slurp(kFixtures / "expected" / "fix_lib.rs"));
    EXPECT_EQ(shell(check, crate), 0) << "the fixed crate must compile";

    // Nothing is left to fix.
    Outcome again = run({"audit", "--fix", "--allow-dirty"}, crate);
    // The run above needs --allow-dirty because the first fix left src/lib.rs changed and not
    // committed.
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err.find("Fixed"), std::string::npos) << again.err;
    EXPECT_EQ(slurp(crate / "src/lib.rs"), slurp(kFixtures / "expected" / "fix_lib.rs"));
}

// Outside a repository there is no history to go back to, so --fix is refused there until
// --allow-no-vcs is passed.
TEST(Fix, OutsideGitOnlyWhenAllowed) {
    TempTree tree({{"Cargo.toml", "[package]\nname = \"c\"\nversion = \"0.1.0\"\n[workspace]\n"},
                   {"src/lib.rs", "#[toolgate::since(1.0)]\nfn a() {}\n"}});
    Outcome refused = run({"audit", "--fix"}, tree.root());
    EXPECT_EQ(refused.status, 101);
    EXPECT_NE(refused.err.find("pass `--allow-no-vcs`"), std::string::npos) << refused.err;
    EXPECT_EQ(run({"audit", "--fix", "--allow-no-vcs"}, tree.root()).status, 0);
    EXPECT_EQ(slurp(tree.root() / "src/lib.rs"), "fn a() {}\n");

    // A module file outside the workspace is reported, never written.
    TempTree elsewhere(std::map<std::string, std::string>{{"outside.rs", "#[toolgate::since(1.0)]\nfn b() {}\n"}});
    // An absolute path in #[path] leads from the crate into another temporary directory, so the
    // module is part of the crate though its file is not in the workspace.
    tree.write("src/lib.rs", "#[path = \"" + (elsewhere.root() / "outside.rs").string() + "\"]\nmod outside;\n");
    Outcome kept = run({"audit", "--fix", "--allow-no-vcs"}, tree.root());
    EXPECT_NE(kept.err.find("warning: not fixing " + (elsewhere.root() / "outside.rs").string() + ": it lies outside "),
              std::string::npos)
        << kept.err;
    EXPECT_EQ(slurp(elsewhere.root() / "outside.rs"), "#[toolgate::since(1.0)]\nfn b() {}\n");
}

// Without cargo the manifest is read: the package, its renames and its targets.
TEST(Audit, WithoutCargoTheManifest) {
    // The manifest renames toolgate to tg. main.rs uses the new name while m.rs and t.rs write
    // toolgate, and all three gates are expected among the findings. m.rs is reached through its
    // mod declaration and t.rs as a test target.
    TempTree tree({{"Cargo.toml",
                    "[package]\nname = \"c\"\nrust-version = \"1.70\"\n"
                    "[dependencies]\ntg = { package = \"toolgate\", version = \"0.1\" }\n"},
                   {"src/main.rs", "mod m;\n#[tg::since(1.34)] fn main() {}\n"},
                   {"src/m.rs", "#[toolgate::before(1.0)] fn f() {}\n"},
                   {"tests/t.rs", "#[toolgate::since(1.0)] fn f() {}\n"}});
    // CARGO names a program that does not exist, so cargo metadata cannot be run and the package
    // must be read from Cargo.toml.
    Outcome o = run({"audit", "--message-format=short"}, tree.root(), "CARGO=/nonexistent/cargo");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("src/main.rs:2:1: warning: `since(1.34)`"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("src/m.rs:1:1: warning: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("audit: `c`: 3 files, 0 errors, 3 warnings"), std::string::npos) << o.err;
}

// Cargo runs `cargo-toolgate toolgate ARGS` for `cargo toolgate ARGS`.
TEST(Cli, RunByCargoAsASubcommand) {
    if (shell("cargo --version", ".") != 0) GTEST_SKIP() << "needs cargo";
    TempTree bin({});
    // Cargo runs a subcommand by looking for a program named cargo-toolgate on PATH, so a link
    // with that name is all the installation this test needs.
    std::filesystem::create_symlink(TOOLGATE_CLI_EXE, bin.root() / "cargo-toolgate");
    // The link's directory goes in front of the existing PATH, which the shell expands; without
    // the rest of it cargo itself would not be found.
    std::string path = "PATH=" + quoted(bin.root().string()) + ":\"$PATH\"";
    TempTree capture({});
    // Because of the final true, the shell's status is 0 whatever cargo returns. A failure shows
    // instead in the comparison below, where the captured text includes standard error.
    ASSERT_EQ(shell(path + " cargo toolgate eval stable --rustc 1.80.0 >" + quoted((capture.root() / "out").string()) +
                        " 2>&1 </dev/null; true",
                    "."),
              0);
    EXPECT_EQ(slurp(capture.root() / "out"), "true\n");
}

// The README's table of the audit's lints has a row for every lint, at its level.
TEST(Cli, EveryLintInTheReadmesTable) {
    const std::string readme = slurp(kFixtures.parent_path().parent_path().parent_path() / "README.md");
    for (const LintInfo& lint : kLints) {
        // The row is matched as plain text, spacing included: name, then error for a lint denied
        // by default or warning for any other. The description after the second column is left
        // open.
        std::string row = std::string("| `") + lint.name + "` | " +
                          (lint.default_level == Level::Deny ? "error" : "warning") + " | ";
        EXPECT_NE(readme.find(row), std::string::npos) << "README.md has no row " << row;
    }
}

}  // namespace
}  // namespace toolgate::cli
