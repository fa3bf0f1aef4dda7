// The packages of a workspace as cargo sees them: `cargo metadata
// --format-version 1 --no-deps` when cargo can be run, else read from the
// manifest itself (one package, its targets found where cargo looks).
#ifndef TOOLGATE_CLI_PACKAGES_HPP
#define TOOLGATE_CLI_PACKAGES_HPP

#include <filesystem>
#include <optional>
#include <string>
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

// Reads `cargo metadata` output; exposed for the tests.
std::optional<Workspace> workspace_from_metadata(const json::Value& metadata, std::string& error);

}  // namespace toolgate::cli

#endif
