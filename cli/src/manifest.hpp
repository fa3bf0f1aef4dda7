// What the audit needs from a crate's Cargo.toml: the minimum supported
// release (`package.rust-version`, possibly inherited from the workspace) and
// the names under which the crate depends on toolgate.
#ifndef TOOLGATE_CLI_MANIFEST_HPP
#define TOOLGATE_CLI_MANIFEST_HPP

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace toolgate::cli {

// A release 1.minor.patch; a missing patch reads as 0.
struct Msrv {
    std::uint16_t minor;
    std::uint16_t patch;
};

// Reads `1`, `1.70` or `1.70.1`; nothing for any other text.
std::optional<Msrv> parse_msrv(std::string_view text);
std::string display_msrv(Msrv msrv);

// The scalar values of a TOML document by dotted key path, inline tables
// flattened: `[package] rust-version = "1.70"` gives "package.rust-version".
// Strings keep their value; other scalars their source text. Arrays are
// skipped. Key segments that contain a dot are written quoted.
using TomlValues = std::map<std::string, std::string>;
std::optional<TomlValues> parse_toml(std::string_view text, std::string& error);

struct Manifest {
    std::filesystem::path path;
    std::optional<Msrv> msrv;
    // Crate names that refer to toolgate: "toolgate" and every renamed
    // dependency (`tg = { package = "toolgate" }` gives "tg").
    std::vector<std::string> crate_names;
};

// The nearest Cargo.toml in `start` or a directory above it.
std::optional<std::filesystem::path> find_manifest(const std::filesystem::path& start);

// Whether the Cargo.toml at `path` is a package's rather than only a
// workspace's; one that cannot be read counts as a package's, so that the
// problem is reported where the package is loaded.
bool declares_package(const std::filesystem::path& path);

// Reads the manifest at `path`; a failure is a message for the user.
std::optional<Manifest> read_manifest(const std::filesystem::path& path, std::string& error);

}  // namespace toolgate::cli

#endif
