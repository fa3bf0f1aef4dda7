// The release a package's gates are judged by: the larger of its own minimum
// (`rust-version`, or `--msrv`) and toolgate's, since no compiler older than
// toolgate's own minimum builds a crate that uses it.
#ifndef TOOLGATE_CLI_MINIMUM_HPP
#define TOOLGATE_CLI_MINIMUM_HPP

#include <filesystem>
#include <optional>
#include <string>

#include "manifest.hpp"

namespace toolgate::cli {

// The oldest compiler that builds toolgate (its own `rust-version`).
constexpr Msrv kToolgateMinimum{63, 0};

struct Minimum {
    Msrv release;
    // Where it comes from, for the summary: "minimum supported release
    // 1.70.0, from Cargo.toml".
    std::string origin;
};

// `package_msrv` is the package's `rust-version` as cargo resolved it, read
// from `manifest` (shown as `display` paths turn it; empty for files in no
// package); `msrv_override` is `--msrv`. An inherited `rust-version` is
// named by the workspace manifest it comes from.
Minimum judged_minimum(std::optional<Msrv> package_msrv, const std::filesystem::path& manifest,
                       std::optional<Msrv> msrv_override, std::string (*display)(const std::filesystem::path&));

}  // namespace toolgate::cli

#endif
