// The packages of a workspace as cargo sees them: `cargo metadata
// --format-version 1 --no-deps` when cargo can be run, else read from the
// manifest itself (one package, its targets found where cargo looks).
#ifndef TOOLGATE_CLI_PACKAGES_HPP
#define TOOLGATE_CLI_PACKAGES_HPP

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "json.hpp"
#include "manifest.hpp"

namespace toolgate::cli {

struct Target {
    std::string name;
    std::vector<std::string> kinds;        // "lib", "bin", "test", "custom-build", ...
    std::vector<std::string> crate_types;  // "lib", "bin", "proc-macro", ...
    std::filesystem::path src_path;        // the crate root
    std::string edition;
    // Whether `cargo doc`, doctests and `cargo test` build it.
    bool doc = false, doctest = false, test = false;
};

struct Package {
    std::string name;
    std::string id;  // cargo's package id
    std::string version;
    std::filesystem::path manifest_path;
    std::optional<Msrv> msrv;
    // Names that reach toolgate: "toolgate" and the package's renames of it.
    std::vector<std::string> crate_names;
    // Whether toolgate's `clippy-msrv` feature is on, or one of the
    // package's features turns it on.
    bool clippy_msrv = false;
    std::vector<Target> targets;
};

struct Workspace {
    std::filesystem::path root;
    std::vector<Package> members;
    // The members plain `cargo check` builds at the root: all, or
    // `default-members`; by index into `members`.
    std::vector<std::size_t> default_members;
    bool from_cargo = false;
};

// The workspace that the manifest at `manifest` (absolute) belongs to. Runs
// `$CARGO` (else `cargo`); when that cannot be started, reads the manifest.
std::optional<Workspace> load_workspace(const std::filesystem::path& manifest, std::string& error);

// The packages that files lie in: each file belongs to the nearest directory
// at or above it whose Cargo.toml declares a package, and each package is
// loaded once, with the workspace cargo reports for it (its inherited values
// included).
class PackageLocator {
public:
    // The manifest of the package that the files in `dir` (absolute,
    // normalised) lie in; nothing when no Cargo.toml at or above it declares one.
    std::optional<std::filesystem::path> manifest_above(std::filesystem::path dir);

    // The package of `manifest` (as `manifest_above` gives it); nothing with
    // the problem in `error`.
    const Package* load(const std::filesystem::path& manifest, std::string& error);

    // The root of the workspace of a package loaded here.
    const std::filesystem::path& workspace_root(const Package& package) const;

private:
    // By directory: the manifest of the package it lies in.
    std::unordered_map<std::string, std::optional<std::filesystem::path>> owners_;
    struct Loaded {
        Package package;
        std::filesystem::path workspace_root;
    };
    // By canonical manifest path: every member of the workspaces loaded.
    std::map<std::filesystem::path, Loaded> packages_;
    std::map<std::filesystem::path, std::string> failures_;
};

// Reads `cargo metadata` output; exposed for the tests.
std::optional<Workspace> workspace_from_metadata(const json::Value& metadata, std::string& error);

}  // namespace toolgate::cli

#endif
