// `toolgate audit PATH...`: every file under the paths, each judged by the
// package it lies in.
#include <gtest/gtest.h>

#include "support.hpp"

namespace toolgate::cli {
namespace {

using testing::run;
using testing::TempTree;

std::string package(const std::string& name, const std::string& rust_version) {
    return "[package]\nname = \"" + name + "\"\nversion = \"0.1.0\"\n" + rust_version + "\n";
}

TEST(Paths, EachFileByItsOwnPackage) {
    TempTree tree({
        // Two packages and a copied registry folder under a folder with no manifest.
        {"a/Cargo.toml", package("a", "rust-version = \"1.70\"")},
        {"a/src/lib.rs", "#[toolgate::since(1.60)] pub fn f() {}\n"},
        {"b/Cargo.toml", package("b", "rust-version = \"1.80\"")},
        {"b/src/lib.rs", "#[toolgate::since(1.75)] pub fn f() {}\n"},
        {"vendor/dep-1.0.0/Cargo.toml", package("dep", "rust-version = \"1.39\"")},
        {"vendor/dep-1.0.0/src/lib.rs", "#[toolgate::since(1.30)] pub fn f() {}\n"},
        // A workspace whose member inherits its minimum, and a file between them.
        {"ws/Cargo.toml", "[workspace]\nmembers = [\"m\"]\n[workspace.package]\nrust-version = \"1.75\"\n"},
        {"ws/m/Cargo.toml", package("m", "rust-version.workspace = true")},
        {"ws/m/src/lib.rs", "#[toolgate::since(1.72)] pub fn f() {}\n"},
        {"ws/tools/gen.rs", "#[toolgate::since(1.0)] fn f() {}\n"},
        {"loose.rs", "#[toolgate::before(1.0)] fn f() {}\n"},
    });
    const std::string warning = ": warning: `since(1.";
    const std::string judged =
        "a/src/lib.rs:1:1" + warning + "60)` is always true on every compiler at or after 1.70.0, " +
        "the minimum supported release: the gate can go\n" + "b/src/lib.rs:1:1" + warning +
        "75)` is always true on every compiler at or after 1.80.0, the minimum supported release: the gate can go\n";
    const std::string summaries =
        "audit: `a`: 1 file, 0 errors, 1 warning (minimum supported release 1.70.0, from a/Cargo.toml)\n"
        "audit: `b`: 1 file, 0 errors, 1 warning (minimum supported release 1.80.0, from b/Cargo.toml)\n";
    Outcome all = run({"audit", "--message-format=short", "."}, tree.root());
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err.find(judged), 0u) << all.err;
    for (const char* line : {
             // Its own rust-version read, and toolgate's own minimum above it.
             "audit: `dep`: 1 file, 0 errors, 1 warning (minimum supported release 1.63.0, toolgate's own: the "
             "rust-version 1.39.0 from vendor/dep-1.0.0/Cargo.toml is older)\n",
             "audit: `m`: 1 file, 0 errors, 1 warning (minimum supported release 1.75.0, inherited from "
             "ws/Cargo.toml)\n",
             "audit: no package (no Cargo.toml above these files): 2 files, 0 errors, 2 warnings (minimum "
             "supported release 1.63.0, toolgate's own: no package sets a rust-version)\n",
             "loose.rs:1:1: warning: `before(1.0)` is always false on every compiler at or after 1.63.0, ",
             "ws/tools/gen.rs:1:1: warning: `since(1.0)` is always true on every compiler at or after 1.63.0, ",
         })
        EXPECT_NE(all.err.find(line), std::string::npos) << line << all.err;

    // Paths given one by one stay apart, each with its own package.
    Outcome two = run({"audit", "--message-format=short", "a", "b"}, tree.root());
    EXPECT_EQ(two.err, judged + summaries);
    Outcome from_inside = run({"audit", "--message-format=short", "../b", "src"}, tree.root() / "a");
    EXPECT_NE(from_inside.err.find("audit: `b`: 1 file, 0 errors, 1 warning (minimum supported release 1.80.0"),
              std::string::npos)
        << from_inside.err;
    EXPECT_NE(from_inside.err.find("audit: `a`: 1 file"), std::string::npos) << from_inside.err;

    // `dir/**` leaves out everything below dir, and its package with it.
    Outcome excluded = run(
        {"audit", "--message-format=short", ".", "--exclude-files", "vendor/**", "--exclude-files", "ws/**"},
        tree.root());
    EXPECT_EQ(excluded.err.find("`dep`"), std::string::npos) << excluded.err;
    EXPECT_NE(excluded.err.find("no package (no Cargo.toml above these files): 1 file,"), std::string::npos)
        << excluded.err;
}

}  // namespace
}  // namespace toolgate::cli
