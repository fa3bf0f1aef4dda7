// The audit end to end on small crates: what each package is judged by, and
// the placements and gates the compiler would reject or never need.
#include <gtest/gtest.h>

#include "support.hpp"

namespace toolgate::cli {
namespace {

using testing::run;
using testing::TempTree;

std::string manifest(const std::string& name, const std::string& package_extra) {
    return "[package]\nname = \"" + name + "\"\nversion = \"0.1.0\"\n" + package_extra;
}

// No compiler older than toolgate's own minimum builds a crate that uses it,
// so an older rust-version does not keep a gate alive.
TEST(Minimum, ToolgatesOwnWhenTheCratesIsOlder) {
    TempTree tree({
        {"Cargo.toml",
         "[workspace]\nmembers = [\"old\", \"inherits\"]\n[workspace.package]\nrust-version = \"1.70\"\n"},
        {"old/Cargo.toml", manifest("old", "rust-version = \"1.39\"\n")},
        {"old/src/lib.rs", "#[toolgate::before(1.51)] fn fallback() {}\n"},
        {"inherits/Cargo.toml", manifest("inherits", "rust-version.workspace = true\n")},
        {"inherits/src/lib.rs", "#[toolgate::since(1.80)] fn f() {}\n"},
    });
    Outcome o = run({"audit", "--workspace", "--message-format=short"}, tree.root());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err,
              "old/src/lib.rs:1:1: warning: `before(1.51)` is always false on every compiler at or after 1.63.0, the "
              "minimum supported release: the gated item is dead code\n"
              "audit: `old`: 1 file, 0 errors, 1 warning (minimum supported release 1.63.0, toolgate's own: the "
              "rust-version 1.39.0 from old/Cargo.toml is older)\n"
              "audit: `inherits`: 1 file, 0 errors, 0 warnings (minimum supported release 1.70.0, inherited from "
              "Cargo.toml)\n");
}

// Below toolgate's own minimum, clippy still lints by the crate's
// rust-version: a gate that always holds only from 1.63 on is reported, not
// removed, with what to raise first.
TEST(Minimum, NoFixThatRestsOnToolgatesOwn) {
    TempTree tree({
        {"Cargo.toml", manifest("c", "rust-version = \"1.31\"\n") + "[workspace]\n"},
        {"src/lib.rs", "#[toolgate::since(1.40)]\npub fn f() {}\n#[toolgate::since(1.20)]\npub fn g() {}\n"},
    });
    Outcome o = run({"audit"}, tree.root());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("  = help: clippy lints by the crate's own 1.31.0, where this does not always hold: raise "
                         "`rust-version` to 1.63.0 first, then the gate can go\n"),
              std::string::npos)
        << o.err;
    Outcome fixed = run({"audit", "--fix", "--allow-no-vcs"}, tree.root());
    EXPECT_EQ(fixed.err.rfind("       Fixed src/lib.rs (1 fix)\n", 0), 0u) << fixed.err;
    EXPECT_EQ(testing::slurp(tree.root() / "src/lib.rs"), "#[toolgate::since(1.40)]\npub fn f() {}\npub fn g() {}\n");
}

// A dated nightly is judged by the release its day belongs to.
TEST(Minimum, DatedNightliesByTheirRelease) {
    TempTree tree({
        {"Cargo.toml", manifest("c", "rust-version = \"1.39\"\n") + "[workspace]\n"},
        {"src/lib.rs",
         "#[toolgate::nightly(2019-01-01)] fn a() {}\n"
         "#[toolgate::all(nightly, before(2019-06-01))] fn b() {}\n"
         "#[toolgate::all(nightly, before(2030-01-01))] fn c() {}\n"},
    });
    Outcome o = run({"audit", "--message-format=short"}, tree.root());
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string dead =
        " is always false on every compiler at or after 1.63.0, the minimum supported release: the gated item is dead "
        "code\n";
    EXPECT_EQ(o.err.substr(0, o.err.find("audit: ")),
              "src/lib.rs:1:1: warning: `nightly(2019-01-01)`" + dead +
                  "src/lib.rs:2:1: warning: `all(nightly, before(2019-06-01))`" + dead);
}

// A gate inside a stricter one is judged there, and --fix removes it when it
// always holds there.
TEST(Nested, JudgedInsideTheEnclosingGate) {
    TempTree tree({
        {"Cargo.toml", manifest("c", "rust-version = \"1.70\"\n") + "[workspace]\n"},
        {"src/lib.rs",
         "#[toolgate::since(1.80)]\npub mod newer {\n    #[toolgate::since(1.75)]\n    pub fn f() {}\n"
         "    // toolgate: allow(always_false)\n    #[toolgate::before(1.78)]\n    pub fn g() {}\n}\n"},
    });
    Outcome o = run({"audit", "--fix", "--allow-no-vcs"}, tree.root());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err,
              "       Fixed src/lib.rs (1 fix)\n"
              "audit: `c`: 1 file, 0 errors, 0 warnings (minimum supported release 1.70.0, from Cargo.toml)\n");
    EXPECT_EQ(testing::slurp(tree.root() / "src/lib.rs"),
              "#[toolgate::since(1.80)]\npub mod newer {\n    pub fn f() {}\n"
              "    // toolgate: allow(always_false)\n    #[toolgate::before(1.78)]\n    pub fn g() {}\n}\n");
}

// With `clippy-msrv` on, a gate on a macro call works but its mark for clippy
// does not reach the items the call makes: one finding, whichever way the
// feature is turned on; none without it.
TEST(ClippyMsrv, AGateOnAMacroCallCannotMarkItsItems) {
    const std::string toolgate = testing::kFixtures.parent_path().parent_path().parent_path().string();
    const std::string lib =
        "macro_rules! make { ($n:ident) => { pub fn $n() {} } }\n"
        "#[toolgate::since(1.70)]\nmake!(f);\n"
        "#[toolgate::since(1.70)]\npub fn g() {}\n"
        "fn h() { #[toolgate::since(1.70)] make!(i); }\n";
    const std::pair<std::string, std::size_t> cases[] = {
        {"toolgate = { path = \"" + toolgate + "\", features = [\"clippy-msrv\"] }\n", 1},
        {"toolgate = { path = \"" + toolgate + "\" }\n[features]\nlints = [\"toolgate/clippy-msrv\"]\n", 1},
        {"toolgate = { path = \"" + toolgate + "\" }\n", 0},
    };
    for (const auto& [dependency, expected] : cases) {
        TempTree tree({
            {"Cargo.toml", manifest("c", "rust-version = \"1.63\"\n") + "[workspace]\n[dependencies]\n" + dependency},
            {"src/lib.rs", lib},
        });
        Outcome o = run({"audit", "--message-format=short"}, tree.root());
        std::size_t found = 0;
        for (std::size_t at = 0;
             (at = o.err.find("the compiler drops attributes on a macro call", at)) != std::string::npos; ++at)
            ++found;
        EXPECT_EQ(found, expected) << dependency << o.err;
        if (expected) {
            EXPECT_NE(o.err.find("src/lib.rs:2:1: warning: the compiler drops attributes on a macro call, so with "
                                 "`clippy-msrv` the mark for clippy never reaches the items this macro produces\n"),
                      std::string::npos)
                << o.err;
        }
    }
}

}  // namespace
}  // namespace toolgate::cli
