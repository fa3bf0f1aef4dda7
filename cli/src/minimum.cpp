/*
 * Chooses the release that gates are judged by and words where it came from. An override beats the
 * package's own minimum, and the winner is kept unless it is older than toolgate's minimum, which
 * then takes its place. Manifests are read only for the wording, to name the workspace file a
 * version is inherited from, so an unreadable one changes the text and not the release.
 */
#include "minimum.hpp"

#include "source.hpp"

namespace toolgate::cli {
namespace {

namespace fs = std::filesystem;

// The comparison is strict, so a package at exactly 1.63.0 keeps its own minimum and its own
// origin text.
bool older(Msrv a, Msrv b) {
    return a.minor != b.minor ? a.minor < b.minor : a.patch < b.patch;
}

// The parser's error text is dropped, because callers need only the values.
std::optional<TomlValues> toml_at(const fs::path& path) {
    std::string text, error;
    if (!read_file(path.string(), text)) return std::nullopt;
    return parse_toml(text, error);
}

bool is_workspace_root(const TomlValues& values) {
    auto it = values.lower_bound("workspace");
    // The tenth character decides: "workspace" and "workspace.members" match, "workspaces.x" does
    // not.
    return it != values.end() && it->first.compare(0, 9, "workspace") == 0 &&
           (it->first.size() == 9 || it->first[9] == '.');
}

// The workspace manifest that `manifest` takes its `rust-version` from
// (`rust-version.workspace = true`): the nearest workspace root above it.
std::optional<fs::path> inherited_from(const fs::path& manifest) {
    std::optional<TomlValues> own = toml_at(manifest);
    if (!own) return std::nullopt;
    auto inherit = own->find("package.rust-version.workspace");
    if (inherit == own->end() || inherit->second != "true") return std::nullopt;
    std::error_code ec;
    // The first `parent_path` drops the file name and the second leaves the package's directory,
    // so /a/b/Cargo.toml starts the search in /a. The path is made absolute because a relative one
    // would run out of parents too early.
    for (fs::path dir = fs::absolute(manifest, ec).parent_path().parent_path();; dir = dir.parent_path()) {
        fs::path candidate = dir / "Cargo.toml";
        if (std::optional<TomlValues> root = toml_at(candidate); root && is_workspace_root(*root)) return candidate;
        if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
    }
}

}  // namespace

Minimum judged_minimum(std::optional<Msrv> package_msrv, const fs::path& manifest, std::optional<Msrv> msrv_override,
                       std::string (*display)(const fs::path&)) {
    std::optional<Msrv> own = msrv_override ? msrv_override : package_msrv;
    std::string source;  // where `own` comes from: "from Cargo.toml"
    if (msrv_override) {
        source = "from --msrv";
    } else if (package_msrv) {
        std::optional<fs::path> root = inherited_from(manifest);
        source = (root ? "inherited from " : "from ") + display(root ? *root : manifest);
    }
    if (own && !older(*own, kToolgateMinimum))
        return Minimum{*own, "minimum supported release " + display_msrv(*own) + ", " + source};
    // The cases are tried in order, so `own` is dereferenced only once it is known to hold a
    // value.
    std::string why = !own && manifest.empty() ? "no package sets a rust-version"
                      : !own                   ? "the package sets no rust-version"
                      : msrv_override          ? "--msrv " + display_msrv(*own) + " is older"
                                               : "the rust-version " + display_msrv(*own) + " " + source + " is older";
    return Minimum{kToolgateMinimum,
                   "minimum supported release " + display_msrv(kToolgateMinimum) + ", toolgate's own: " + why};
}

}  // namespace toolgate::cli
