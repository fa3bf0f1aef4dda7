// The audit as a cargo user drives it: package specs, message formats,
// targets from `cargo metadata`, lint names, usage errors.
#include <gtest/gtest.h>

#include <sstream>

#include "json.hpp"
#include "support.hpp"

namespace toolgate::cli {
namespace {

using testing::run;
using testing::slurp;
using testing::TempTree;

// Each manifest sets rust-version 1.70, the minimum that the expected messages name. The extra
// text lands inside [package] unless it opens a table itself; an empty [workspace] there makes the
// temporary crate its own workspace root, so cargo does not search the parent directories for one.
std::string manifest(const std::string& name, const std::string& version, const std::string& extra = "") {
    return "[package]\nname = \"" + name + "\"\nversion = \"" + version + "\"\nrust-version = \"1.70\"\n" + extra;
}

// Parses each line of output as one JSON value. A line that does not parse fails the test and is
// left out, so indexes into the result count parsed lines only.
std::vector<json::Value> json_lines(const std::string& out) {
    std::vector<json::Value> values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::string error;
        std::optional<json::Value> v = json::parse(line, error);
        EXPECT_TRUE(v) << error << ": " << line;
        if (v) values.push_back(std::move(*v));
    }
    return values;
}

// A spec can be a name, a name with a full or partial version, or a file URL with a fragment. The
// summary lines show which packages it selected.
TEST(Conventions, PackageSpecsAsCargoReadsThem) {
    TempTree tree({
        {"Cargo.toml", "[workspace]\nmembers = [\"a\", \"b\"]\n"},
        {"a/Cargo.toml", manifest("a", "0.1.0")},
        {"a/src/lib.rs", ""},
        {"b/Cargo.toml", manifest("b", "0.2.3")},
        {"b/src/lib.rs", ""},
    });
    // Returns the names of the audited packages in the order reported, each followed by a space,
    // or the whole of standard error when the run fails.
    auto packages = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all{"audit"};
        all.insert(all.end(), args.begin(), args.end());
        Outcome o = run(all, tree.root());
        std::string names;
        // The marker is 8 characters long, so the name starts at at + 8 and runs to the next
        // backtick; a summary for package a adds "a ".
        for (std::size_t at = o.err.find("audit: `"); at != std::string::npos; at = o.err.find("audit: `", at + 1))
            names += o.err.substr(at + 8, o.err.find('`', at + 8) - at - 8) + " ";
        return o.status == 0 ? names : o.err;
    };
    std::string url = "file://" + tree.root().string();
    EXPECT_EQ(packages({"-p", "a@0.1"}), "a ");
    // Packages come in the order of the -p options and once each, though b is asked for twice.
    EXPECT_EQ(packages({"-p", "b@0.2.3", "-p", "a", "-p", "b"}), "b a ");
    // After the # stands a version alone or name@version, and the partial 0.2 matches 0.2.3.
    EXPECT_EQ(packages({"-p", url + "/b#0.2"}), "b ");
    EXPECT_EQ(packages({"-p", url + "/a#a@0.1.0"}), "a ");
    // With --workspace every member, as long as each -p names one.
    EXPECT_EQ(packages({"--workspace", "-p", "a"}), "a b ");
    // Package b is at 0.2.3, so 0.1 misses, and the error repeats the spec as typed.
    EXPECT_EQ(packages({"-p", "b@0.1"}), "error: package `b@0.1` did not match any packages\n");
    // With --workspace an unmatched name gets other wording, which names the workspace root.
    EXPECT_EQ(packages({"--workspace", "-p", "c"}),
              "error: package(s) `c` not found in workspace `" + tree.root().string() + "`\n");
}

// Every message names the target its file belongs to, as `cargo metadata`
// describes it.
TEST(Conventions, EachMessageNamesItsTarget) {
    // One gate that is always true under 1.70 stands in each file but src/lib.rs, so each of those
    // yields a message to read the target from. inner.rs is a module of the library and must come
    // out under it.
    TempTree tree({
        {"Cargo.toml", manifest("c", "0.1.0", "[workspace]\n")},
        {"src/lib.rs", "mod inner;\n"},
        {"src/inner.rs", "#[toolgate::since(1.0)] fn a() {}\n"},
        {"tests/t.rs", "#[toolgate::since(1.0)] fn a() {}\n"},
        {"examples/e.rs", "#[toolgate::since(1.0)] fn main() {}\n"},
        {"build.rs", "#[toolgate::since(1.0)] fn main() {}\n"},
    });
    Outcome o = run({"audit", "--message-format", "json"}, tree.root());
    EXPECT_EQ(o.status, 0) << o.err;
    std::map<std::string, std::string> targets;  // file -> "kind name doc doctest test"
    for (const json::Value& m : json_lines(o.out)) {
        // Lines without a target, such as the closing build-finished, are no diagnostics.
        const json::Value* target = m.get("target");
        if (!target) continue;
        std::string file = m.get("message")->get("spans")->array.at(0).get_string("file_name").value_or("");
        auto flag = [&](const char* key) { return target->get(key)->boolean ? " yes" : " no"; };
        // For src/inner.rs this gives "lib c yes yes yes": kind, name, then the doc, doctest and
        // test flags.
        targets[file] = target->get("kind")->array.at(0).string + " " + target->get_string("name").value_or("") +
                        flag("doc") + flag("doctest") + flag("test");
        // Index 0 means that src_path begins with the tree's root, while file_name is relative to
        // it.
        EXPECT_EQ(target->get_string("src_path").value_or("").find(tree.root().string()), 0u);
    }
    EXPECT_EQ(targets, (std::map<std::string, std::string>{{"src/inner.rs", "lib c yes yes yes"},
                                                           {"tests/t.rs", "test t no no yes"},
                                                           {"examples/e.rs", "example e no no no"},
                                                           {"build.rs", "custom-build build-script-build no no no"}}));
}

// The option takes one kind, such as json, and modifiers joined to it by commas, which choose
// short or coloured text and where the diagnostics go.
TEST(Conventions, MessageFormatsOfCargo) {
    TempTree tree({{"Cargo.toml", manifest("c", "0.1.0", "[workspace]\n")},
                   {"src/lib.rs", "#[toolgate::since(1.0)]\nfn a() {}\n"}});
    const std::string short_line =
        "src/lib.rs:1:1: warning: `since(1.0)` is always true on every compiler at or after 1.70.0, the minimum "
        "supported release: the gate can go\n";
    // Takes the first message's rendered text. If the run printed nothing, at(0) throws, which
    // gtest reports as a failure.
    auto rendered = [](const std::string& out) {
        return json_lines(out).at(0).get("message")->get_string("rendered").value_or("");
    };
    Outcome short_json = run({"audit", "--message-format", "json-diagnostic-short"}, tree.root());
    EXPECT_EQ(rendered(short_json.out), short_line);
    // Not even the summary line that text mode prints goes to standard error here.
    EXPECT_EQ(short_json.err, "");
    Outcome ansi = run({"audit", "--message-format=json,json-diagnostic-rendered-ansi"}, tree.root());
    // A search with rfind at position 0 tests for a prefix: bold, then yellow, then the level.
    EXPECT_EQ(rendered(ansi.out).rfind("\x1b[1m\x1b[33mwarning", 0), 0u) << rendered(ansi.out);
    // Diagnostics as text on standard error; only the rest is JSON.
    Outcome text = run({"audit", "--message-format", "json-render-diagnostics,json-diagnostic-short"}, tree.root());
    EXPECT_EQ(text.out, "{\"reason\":\"build-finished\",\"success\":true}\n");
    EXPECT_EQ(text.err.substr(0, short_line.size()), short_line);
    EXPECT_NE(text.err.find("audit: `c`: 1 file"), std::string::npos) << text.err;
    // Both json and human are kinds rather than modifiers, so they exclude each other. A command
    // line that cannot be read gives status 1 and the usage text.
    Outcome bad = run({"audit", "--message-format", "json,human"}, tree.root());
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err,
              "error: cannot specify two kinds of `message-format` arguments\n\nUsage: toolgate audit [OPTIONS] "
              "[PATH]...\n\nFor more information, try '--help'.\n");
}

// A module the audit cannot find is a note in every format, and no level
// makes it fail the run.
TEST(Conventions, NotesInEveryFormat) {
    // The missing module is the only thing to report, so each run below yields exactly one note.
    TempTree tree({{"Cargo.toml", manifest("c", "0.1.0", "[workspace]\n")}, {"src/lib.rs", "mod absent;\n"}});
    const std::string short_line = "src/lib.rs:1:1: note: file not found for module `absent`\n";
    const std::string help = "to create the module `absent`, create file \"src/absent.rs\" or \"src/absent/mod.rs\"";
    Outcome json_run = run({"audit", "--message-format", "json", "-D", "warnings"}, tree.root());
    // Denying warnings turns warnings into errors, but a note is no warning, so the status stays
    // 0.
    EXPECT_EQ(json_run.status, 0) << json_run.out;
    std::vector<json::Value> messages = json_lines(json_run.out);
    // The note and the closing build-finished make two. This must stop the test on a mismatch,
    // because messages[0] is read next.
    ASSERT_EQ(messages.size(), 2u) << json_run.out;
    const json::Value& note = *messages[0].get("message");
    EXPECT_EQ(note.get_string("level"), std::optional<std::string>("note"));
    // The code key is present with a null value rather than left out.
    EXPECT_EQ(note.get("code")->kind, json::Value::Kind::Null);
    EXPECT_EQ(note.get("children")->array.at(0).get_string("message"), std::optional<std::string>(help));
    // The help appears twice: as a child message and inside the rendered text.
    EXPECT_NE(note.get_string("rendered").value_or("").find("= help: " + help), std::string::npos);

    // Each pair holds the options of one run and what its rendered text must start with; ESC[92m
    // is bright green.
    const std::pair<std::vector<std::string>, std::string> starts[] = {
        {{"--message-format", "json-diagnostic-short"}, short_line},
        {{"--message-format", "json-diagnostic-rendered-ansi"}, "\x1b[1m\x1b[92mnote\x1b[0m"},
    };
    for (const auto& [args, start] : starts) {
        std::vector<std::string> all{"audit"};
        all.insert(all.end(), args.begin(), args.end());
        Outcome o = run(all, tree.root());
        std::string rendered = json_lines(o.out).at(0).get("message")->get_string("rendered").value_or("");
        EXPECT_EQ(rendered.rfind(start, 0), 0u) << args[1] << ": " << rendered;
    }
    Outcome text = run({"audit", "--message-format=short", "-D", "warnings"}, tree.root());
    EXPECT_EQ(text.status, 0);
    // Short text drops the help, which leaves one line for the note and one for the summary, where
    // notes are counted apart from warnings.
    EXPECT_EQ(text.err, short_line +
                            "audit: `c`: 1 file, 0 errors, 0 warnings, 1 note (minimum supported release 1.70.0, "
                            "from Cargo.toml)\n");
    // The environment variable turns colour on without any --color option.
    Outcome colored = run({"audit"}, tree.root(), "CARGO_TERM_COLOR=always");
    EXPECT_EQ(colored.err.rfind("\x1b[1m\x1b[92mnote\x1b[0m", 0), 0u) << colored.err;
}

// An unknown lint name is warned about whether it stands in an option or in an allow comment, and
// a known name close to it is suggested.
TEST(Conventions, UnknownLintsWarnAsTheCompilersDo) {
    // The first comment misspells always_true, so it does not silence the gate below it. The
    // always-false beside it is a known lint spelled with a dash and draws no warning.
    TempTree tree({{"Cargo.toml", manifest("c", "0.1.0", "[workspace]\n")},
                   {"src/lib.rs",
                    "// toolgate: allow(alwys_true, always-false)\n#[toolgate::since(1.0)]\nfn a() {}\n"
                    "// toolgate: allow(always_true)\n#[toolgate::before(1.0)]\nfn b() {}\n"}});
    Outcome o = run({"audit", "-D", "toolgate::alwys-true", "-A", "always-false"}, tree.root());
    // Denying a lint that does not exist denies nothing, and the unknown name is itself only a
    // warning, so the run succeeds.
    EXPECT_EQ(o.status, 0) << o.err;
    // Everything before the first gate's warning is compared, so the order is fixed too: names
    // from the command line first, then those in files. The option's dash is printed as an
    // underscore. In the file, the 19 characters of "// toolgate: allow(" put the name at column
    // 20.
    EXPECT_EQ(o.err.substr(0, o.err.find("warning: `since(1.0)`")),
              "warning: unknown lint: `toolgate::alwys_true`\n"
              "  |\n"
              "  = help: did you mean: `toolgate::always_true`\n"
              "  = note: requested on the command line with `-D toolgate::alwys_true`\n"
              "  = note: `#[warn(unknown_lints)]` on by default\n"
              "\n"
              "warning: unknown lint: `alwys_true`\n"
              " --> src/lib.rs:1:20\n"
              "  |\n"
              "1 | // toolgate: allow(alwys_true, always-false)\n"
              "  |                    ^^^^^^^^^^\n"
              "  |\n"
              "  = help: did you mean: `always_true`\n"
              "\n");
    // The two unknown names and always_true on since(1.0) make three; -A always-false silences
    // before(1.0).
    EXPECT_NE(o.err.find("audit: `c`: 1 file, 0 errors, 3 warnings"), std::string::npos) << o.err;
    // Levels apply to them as to any warning.
    EXPECT_EQ(run({"audit", "-W", "nonesuch", "-D", "warnings"}, tree.root()).status, 101);
    // unknown_lints is a lint like the others, so allowing it, here spelled with a dash, drops the
    // warning about nonesuch.
    Outcome allowed = run({"audit", "-W", "nonesuch", "-A", "unknown-lints"}, tree.root());
    EXPECT_EQ(allowed.err.find("unknown lint"), std::string::npos) << allowed.err;
    // In JSON, a message without spans.
    Outcome json_run = run({"audit", "-W", "nonesuch", "--message-format", "json"}, tree.root());
    std::vector<json::Value> messages = json_lines(json_run.out);
    const json::Value& first = *messages.at(0).get("message");
    EXPECT_EQ(first.get_string("message"), std::optional<std::string>("unknown lint: `nonesuch`"));
    EXPECT_TRUE(first.get("spans")->array.empty());
    // This code has no toolgate:: prefix, as unknown_lints is the compiler's own lint name.
    EXPECT_EQ(first.get("code")->get_string("code"), std::optional<std::string>("unknown_lints"));
}

TEST(Conventions, RunByCargo) {
    // `cargo toolgate` runs `cargo-toolgate toolgate`: no command prints help,
    // in cargo's layout; a flag where a command belongs is cargo's error.
    Outcome help = run({"toolgate"});
    EXPECT_EQ(help.status, 0);
    // Only the start is compared, up to the first command, so commands listed after eval can
    // change freely.
    EXPECT_EQ(help.out.rfind("Check a crate's compiler-version gates\n\nUsage: cargo toolgate [OPTIONS] <COMMAND>\n\n"
                             "Commands:\n  eval ",
                             0),
              0u)
        << help.out;
    // The usage line shows the command as a cargo user types it, not the name of the executable.
    Outcome bad = run({"toolgate", "audit", "--bogus"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err,
              "error: unexpected argument '--bogus' found\n\nUsage: cargo toolgate audit [OPTIONS] [PATH]...\n\nFor "
              "more information, try '--help'.\n");
    // With no command before it, the flag gets the usage of toolgate as a whole instead of that of
    // audit.
    Outcome flag = run({"toolgate", "--bogus"});
    EXPECT_EQ(flag.status, 1);
    EXPECT_EQ(flag.err,
              "error: unexpected argument '--bogus' found\n\nUsage: cargo toolgate [OPTIONS] <COMMAND>\n\nFor more "
              "information, try '--help'.\n");
    // Help in colour for a terminal, as cargo's.
    Outcome coloured = run({"toolgate", "audit", "--help"}, ".", "CLICOLOR_FORCE=1");
    EXPECT_NE(coloured.out.find("\x1b[1m\x1b[92mOptions:\x1b[0m\n"), std::string::npos) << coloured.out;
}

// `check` as rust-analyzer runs it: cargo's messages and the audit's in one
// stream, one `build-finished` that fails when either does.
TEST(Conventions, CheckIsCargoCheckAndTheAudit) {
    // The test runs real compilations, so a machine without cargo skips it instead of failing.
    if (testing::shell("cargo --version", ".") != 0) GTEST_SKIP() << "needs cargo";
    // The toolgate crate is three directories above the fixtures, and the dependency below points
    // to it by path.
    const std::string toolgate = testing::kFixtures.parent_path().parent_path().parent_path().string();
    TempTree tree({
        {"Cargo.toml",
         manifest("c", "0.1.0", "[workspace]\n[dependencies]\ntoolgate = { path = \"" + toolgate + "\" }\n")},
        {"src/lib.rs", "#[toolgate::since(1.34)]\npub fn f() {}\n"},
    });
    // The target directory is fixed at compile time and lies apart from the temporary tree, so
    // cargo can reuse the built dependency from one run to the next.
    const std::string env = "CARGO_TARGET_DIR=" + testing::quoted(TOOLGATE_CLI_CARGO_TARGET_DIR);
    const std::vector<std::string> flags = {"check", "--workspace", "--message-format=json-diagnostic-rendered-ansi",
                                            "--all-targets", "--keep-going"};
    // The messages' levels and the end, each run of one level once; the
    // rendered text in colour, as asked.
    auto reasons = [](const std::string& out) {
        std::vector<std::string> found;
        for (const json::Value& v : json_lines(out)) {
            std::string reason = v.get_string("reason").value_or("");
            std::string item;
            if (reason == "compiler-message") {
                const json::Value& message = *v.get("message");
                // Text without a leading escape sequence marks its item, so the lists expected
                // below also fail when the colours are missing.
                if (message.get_string("rendered").value_or("").rfind("\x1b[", 0) != 0) item = "uncoloured ";
                item += message.get_string("level").value_or("");
            }
            if (reason == "build-finished") item = v.get("success")->boolean ? "finished ok" : "finished failed";
            // Repeats of the last item are dropped, because --all-targets checks the library both
            // plain and as a test and may report one problem twice. A failure-note is the
            // compiler's closing remark on an error code and no finding of its own.
            if (!item.empty() && item != "failure-note" && (found.empty() || found.back() != item))
                found.push_back(item);
        }
        return found;
    };
    Outcome clean = run(flags, tree.root(), env);
    EXPECT_EQ(clean.status, 0) << clean.err;
    // The code compiles without complaint, so the warning is the audit's: since(1.34) always holds
    // under 1.70.
    EXPECT_EQ(reasons(clean.out), (std::vector<std::string>{"warning", "finished ok"})) << clean.out;

    // A string where u8 is promised makes the compiler fail. The audit still runs after that and
    // adds its warning about the gate.
    tree.write("src/lib.rs", "#[toolgate::since(1.34)]\npub fn f() -> u8 { \"\" }\n");
    Outcome broken = run(flags, tree.root(), env);
    EXPECT_EQ(broken.status, 101) << broken.err;
    EXPECT_EQ(reasons(broken.out), (std::vector<std::string>{"error", "warning", "finished failed"})) << broken.out;
    EXPECT_NE(broken.err.find("could not compile `c`"), std::string::npos) << broken.err;

    // What the compiler reports itself is not reported twice.
    tree.write("src/lib.rs", "pub struct S {\n    #[toolgate::since(1.80)]\n    pub a: u8,\n}\n");
    Outcome field = run(flags, tree.root(), env);
    EXPECT_EQ(field.status, 101) << field.err;
    // An attribute macro cannot stand on a struct field. The compiler's error for it must be in
    // the stream, and the audit's misplaced finding must not be.
    EXPECT_NE(field.out.find("\"message\":\"expected non-macro attribute"), std::string::npos) << field.out;
    EXPECT_EQ(field.out.find("\"code\":\"toolgate::misplaced\""), std::string::npos) << field.out;
}

// The line about the fixed file goes to standard error as text, while standard output carries JSON
// for the finding that remains.
TEST(Conventions, FixWithJsonReportsWhatIsLeftInJson) {
    TempTree tree({{"Cargo.toml", manifest("c", "0.1.0", "[workspace]\n")},
                   {"src/lib.rs", "#[toolgate::since(1.0)]\nfn a() {}\n#[toolgate::before(1.0)]\nfn b() {}\n"}});
    Outcome o = run({"audit", "--fix", "--allow-no-vcs", "--message-format", "json"}, tree.root());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "       Fixed src/lib.rs (1 fix)\n");
    std::vector<json::Value> messages = json_lines(o.out);
    // The remaining always_false finding and the closing build-finished.
    ASSERT_EQ(messages.size(), 2u) << o.out;
    EXPECT_EQ(messages[0].get("message")->get("code")->get_string("code"),
              std::optional<std::string>("toolgate::always_false"));
    // The always-true gate goes with its whole line. The always-false one stays, since what it
    // reports is that the item below it is dead code.
    EXPECT_EQ(slurp(tree.root() / "src/lib.rs"), "fn a() {}\n#[toolgate::before(1.0)]\nfn b() {}\n");
}

}  // namespace
}  // namespace toolgate::cli
