// The `toolgate` executable end to end: eval on every channel, audit on
// fixture crates, exit statuses.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include "outcome.hpp"
#include "support.hpp"

namespace toolgate::cli {
namespace {

using testing::TempTree;

std::string quoted(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Runs the tool in `dir` with `args`; `env` goes before the command.
Outcome run(const std::vector<std::string>& args, const std::filesystem::path& dir = ".",
            const std::string& env = "") {
    TempTree capture({});
    std::string command = "cd " + quoted(dir.string()) + " && " + env + " " + quoted(TOOLGATE_CLI_EXE);
    for (const std::string& arg : args) command += " " + quoted(arg);
    command += " >" + quoted((capture.root() / "out").string()) + " 2>" + quoted((capture.root() / "err").string());
    int status = std::system(command.c_str());
    return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(capture.root() / "out"),
                   slurp(capture.root() / "err")};
}

const std::filesystem::path kFixtures = TOOLGATE_CLI_FIXTURES;

TEST(Eval, EachChannel) {
    struct Case {
        const char* selector;
        const char* rustc;
        const char* printed;
    };
    const char* nightly_vv =
        "rustc 1.97.0-nightly (e50aa6fba 2026-05-19)\nbinary: rustc\ncommit-hash: e50aa6fba\n"
        "commit-date: 2026-05-19\nhost: x86_64-unknown-linux-gnu\nrelease: 1.97.0-nightly\n";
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

TEST(Eval, AsksTheCompilerOnPath) {
    TempTree bin({{"rustc", "#!/bin/sh\nprintf 'rustc 1.81.0-beta.3 (abc 2026-01-01)\\nrelease: 1.81.0-beta.3\\n'\n"},
                  {"broken/rustc", "#!/bin/sh\nexit 3\n"}});
    std::filesystem::permissions(bin.root() / "rustc", std::filesystem::perms::owner_all);
    std::filesystem::permissions(bin.root() / "broken/rustc", std::filesystem::perms::owner_all);
    Outcome beta = run({"eval", "beta"}, ".", "PATH=" + quoted(bin.root().string()));
    EXPECT_EQ(beta.status, 0) << beta.err;
    EXPECT_EQ(beta.out, "true\n");

    Outcome broken = run({"eval", "beta"}, ".", "PATH=" + quoted((bin.root() / "broken").string()));
    EXPECT_EQ(broken.status, 2);
    EXPECT_EQ(broken.err, "toolgate: `rustc -vV` failed; name the compiler with --rustc VERSION-TEXT\n");
    Outcome missing = run({"eval", "beta"}, ".", "PATH=/nonexistent");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot run `rustc -vV`"), std::string::npos) << missing.err;
}

TEST(Eval, MalformedSelectorsShowWhere) {
    const std::pair<const char*, const char*> cases[] = {
        {"any(stable beta)",
         "error: expected `,`\n  |\n1 | any(stable beta)\n  |            ^^^^\n\n"},
        {"since",
         "error: expected `(` after `since`\n  |\n1 | since\n  | ^^^^^\n\n"},
        {"", "error: expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`\n"
             "  |\n1 | \n  | ^\n\n"},
        {"not(stable", "error: this file contains an unclosed delimiter\n  |\n1 | not(stable\n  |    ^\n\n"},
    };
    for (const auto& [selector, message] : cases) {
        Outcome o = run({"eval", selector, "--rustc", "1.79.0"});
        EXPECT_EQ(o.status, 1) << selector;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, message) << selector;
    }
    Outcome bad_version = run({"eval", "stable", "--rustc", "rustc 1.79"});
    EXPECT_EQ(bad_version.status, 2);
    EXPECT_EQ(bad_version.err,
              "toolgate: cannot read the compiler version: the compiler's release number is not of the form "
              "1.MINOR.PATCH\n");
}

TEST(Audit, FixtureReportsMatch) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"gates.txt", {"audit"}},
        {"gates.json", {"audit", "--format", "json"}},
    };
    for (const auto& [expected, args] : cases) {
        Outcome o = run(args, kFixtures / "gates");
        EXPECT_EQ(o.status, 1) << expected << o.err;
        EXPECT_EQ(o.out, slurp(kFixtures / "expected" / expected)) << expected;
    }
    // Without rust-version every compiler counts; toolgate renamed in Cargo.toml and aliased.
    Outcome o = run({"audit", "--format=json"}, kFixtures / "no_msrv");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, slurp(kFixtures / "expected" / "no_msrv.json"));
}

TEST(Audit, TheCurrentCrateAndItsMinimum) {
    // From inside the crate, the whole crate; --msrv overrides Cargo.toml.
    Outcome from_src = run({"audit"}, kFixtures / "gates" / "src");
    EXPECT_NE(from_src.out.find(" --> more.rs:9:18\n"), std::string::npos) << from_src.out;
    EXPECT_NE(from_src.out.find("minimum supported release 1.70.0, from ../Cargo.toml)\n"), std::string::npos);
    Outcome older = run({"audit", "--msrv", "1.30"}, kFixtures / "gates");
    EXPECT_EQ(older.out.substr(older.out.rfind("audit: ")),
              "audit: 2 files, 2 malformed, 1 always true, 1 always false (minimum supported release 1.30.0, from "
              "--msrv)\n");
}

TEST(Audit, CleanTreesTargetAndUnreadableFiles) {
    TempTree tree({
        {"Cargo.toml", "[package]\nname = \"c\"\nrust-version = \"1.70\"\n"},
        {"src/lib.rs", "#[toolgate::since(1.80)] fn f() {}\n"},
        {"target/debug/build/out.rs", "#[toolgate::since(1.0)] fn f() {}\n"},
        {".hidden/x.rs", "#[toolgate::since(1.0)] fn f() {}\n"},
        {"notes.txt", "#[toolgate::since(1.0)]"},
    });
    Outcome clean = run({"audit"}, tree.root());
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
    EXPECT_EQ(clean.out, "audit: 1 file, 0 malformed, 0 always true, 0 always false (minimum supported release "
                         "1.70.0, from Cargo.toml)\n");

    tree.write("src/broken.rs", "// toolgate\nfn f() { \"open }\n");
    tree.write("src/latin1.rs", "// toolgate \xE9t\xE9\n");
    Outcome broken = run({"audit", "src"}, tree.root());
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.out.find("error: this file does not tokenize: "), std::string::npos) << broken.out;
    EXPECT_NE(broken.out.find(" --> src/broken.rs:2:10\n"), std::string::npos) << broken.out;
    EXPECT_NE(broken.out.find("error: this file is not valid UTF-8\n --> src/latin1.rs:1:13\n"), std::string::npos)
        << broken.out;
    EXPECT_NE(broken.out.find(", 2 unreadable ("), std::string::npos) << broken.out;
}

TEST(Audit, UsageErrors) {
    TempTree tree({{"Cargo.toml", "[package]\nrust-version = \"one\"\n"}, {"src/lib.rs", ""}});
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"audit", "--msrv", "1.x"}, "toolgate: `--msrv 1.x` is not a release number like 1.70\n"},
        {{"audit", "missing"}, "toolgate: no such file or directory: missing\n"},
        {{"audit"}, "toolgate: " + (tree.root() / "Cargo.toml").string() +
                        ": `rust-version` is \"one\", not a release number like 1.70 (or give --msrv RELEASE)\n"},
        {{"audit", "--format", "yaml"}, std::string("toolgate: `--format` is `text` or `json`, not `yaml`\n\n")},
    };
    for (const auto& [args, message] : cases) {
        Outcome o = run(args, tree.root());
        EXPECT_EQ(o.status, 2) << message;
        EXPECT_EQ(o.err.substr(0, message.size()), message);
    }
    EXPECT_EQ(run({"audit", "--msrv", "1.70"}, tree.root()).status, 0);
}

}  // namespace
}  // namespace toolgate::cli
