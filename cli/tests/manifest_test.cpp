/*
 * Checks the reading of Cargo.toml from the bottom up: first the text of a release number, then
 * the subset of TOML flattened to dotted keys, then whole manifests, located from a source file
 * and read for their minimum release and the names toolgate goes by. Input that cannot be used
 * gives an empty optional, and the TOML and manifest readers also fill `error`. The manifest tests
 * write real directory trees, because finding a manifest and inheriting from a workspace depend on
 * where files lie.
 */
#include "manifest.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace toolgate::cli {
namespace {

using testing::TempTree;

TEST(Manifest, ReleaseNumbers) {
    // Parts left out are zero, and 65535 is the largest minor taken; 1.65536 is refused below.
    const std::pair<const char*, const char*> good[] = {
        {"1", "1.0.0"}, {"1.70", "1.70.0"}, {"1.70.1", "1.70.1"}, {"1.65535", "1.65535.0"}};
    for (const auto& [text, shown] : good) {
        std::optional<Msrv> msrv = parse_msrv(text);
        ASSERT_TRUE(msrv) << text;
        EXPECT_EQ(display_msrv(*msrv), shown);
    }
    for (const char* bad : {"", "2.0", "1.", "1.70.", "1.70.0.1", "1.x", "1.70-nightly", " 1.70", "1.65536"})
        EXPECT_FALSE(parse_msrv(bad)) << bad;
}

TEST(Manifest, TomlSubset) {
    std::string error;
    // The `rust-version` inside the multi-line string is text, not a key: a reader that missed
    // this would see 9.9. The array spans two lines, and the keys after it must still land under
    // `package`.
    std::optional<TomlValues> values = parse_toml(
        "# comment\n"
        "name = \"x\" # trailing\n"
        "[package]\n"
        "description = \"\"\"\n"
        "rust-version = \"9.9\"\n"
        "\"\"\"\n"
        "keywords = [\"a\", [\"b\"], { c = 1 },\n"
        "  \"d\"]\n"
        "rust-version = '1.70'\n"
        "metadata.docs = { \"all.features\" = true, 'x' = \"y\\\"z\" }\n"
        "[target.'cfg(target_arch = \"x86.64\")'.dependencies]\n"
        "tg = { version = \"1\", package = \"toolgate\" }\n",
        error);
    ASSERT_TRUE(values) << error;
    EXPECT_EQ(values->at("name"), "x");
    EXPECT_EQ(values->at("package.rust-version"), "1.70");
    // A key that itself contains a dot keeps its quotes in the flattened path, so it cannot be
    // mistaken for two keys. `'x'` needs none and loses them.
    EXPECT_EQ(values->at("package.metadata.docs.\"all.features\""), "true");
    EXPECT_EQ(values->at("package.metadata.docs.x"), "y\"z");
    EXPECT_EQ(values->at("target.\"cfg(target_arch = \"x86.64\")\".dependencies.tg.package"), "toolgate");
    // A table header leaves an entry of its own, so the presence of `[package]` can be asked for.
    EXPECT_EQ(values->count("package"), 1u);

    for (const char* bad : {"a = \"open\n", "[package\n", "a b = 1\n", "a = [1,\n"}) {
        EXPECT_FALSE(parse_toml(bad, error)) << bad;
        EXPECT_EQ(error.compare(0, 5, "line "), 0) << error;
    }
}

TEST(Manifest, MinimumAndCrateNames) {
    TempTree tree({
        {"Cargo.toml", "[workspace]\nmembers = [\"member\"]\n[workspace.package]\nrust-version = \"1.74\"\n"},
        {"member/Cargo.toml",
         "[package]\nname = \"m\"\nrust-version.workspace = true\n"
         "[dependencies]\nversion-gate = { package = \"toolgate\", path = \"..\" }\n"
         "[dev-dependencies.vg]\npackage = \"toolgate\"\n[build-dependencies]\nserde = \"1\"\n"},
        {"member/src/deep/mod.rs", ""},
        {"plain/Cargo.toml", "[package]\nname = \"p\"\n"},
    });
    // The search climbs from the file through `deep` and `src` and stops at the nearest manifest,
    // not at the workspace root above it.
    std::optional<std::filesystem::path> found = find_manifest(tree.root() / "member/src/deep/mod.rs");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, tree.root() / "member/Cargo.toml");

    std::string error;
    std::optional<Manifest> member = read_manifest(*found, error);
    ASSERT_TRUE(member) << error;
    ASSERT_TRUE(member->msrv);
    EXPECT_EQ(display_msrv(*member->msrv), "1.74.0");
    // `toolgate` comes first even though no dependency has that key. Renamed ones follow with
    // hyphens turned to underscores, as Rust paths spell them, and `serde` is left out.
    EXPECT_EQ(member->crate_names, (std::vector<std::string>{"toolgate", "version_gate", "vg"}));

    std::optional<Manifest> plain = read_manifest(tree.root() / "plain/Cargo.toml", error);
    ASSERT_TRUE(plain) << error;
    // No `rust-version` at all is no error; the minimum is simply empty.
    EXPECT_FALSE(plain->msrv);
}

TEST(Manifest, UnusableMinimumIsAnError) {
    // Three ways to fail: a malformed number, no workspace to inherit from, and a workspace that
    // sets no minimum.
    TempTree tree({
        {"bad/Cargo.toml", "[package]\nrust-version = \"1.7x\"\n"},
        {"orphan/Cargo.toml", "[package]\nrust-version = { workspace = true }\n"},
        {"ws/Cargo.toml", "[workspace]\n"},
        {"ws/m/Cargo.toml", "[package]\nrust-version.workspace = true\n"},
    });
    std::string error;
    EXPECT_FALSE(read_manifest(tree.root() / "bad/Cargo.toml", error));
    EXPECT_NE(error.find("`rust-version` is \"1.7x\", not a release number like 1.70"), std::string::npos) << error;
    EXPECT_FALSE(read_manifest(tree.root() / "orphan/Cargo.toml", error));
    EXPECT_NE(error.find("inherits `rust-version` from a workspace that is not found"), std::string::npos) << error;
    EXPECT_FALSE(read_manifest(tree.root() / "ws/m/Cargo.toml", error));
    EXPECT_NE(error.find("`workspace.package.rust-version` is not set"), std::string::npos) << error;
}

}  // namespace
}  // namespace toolgate::cli
