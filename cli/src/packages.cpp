/*
 * Finds the manifest that owns a directory and loads the package it declares, with its targets,
 * features and minimum Rust version. The locator climbs to a manifest, then asks `cargo metadata`
 * about it; when that program gives no result, the manifest is read directly and the usual file
 * locations are probed. Both routes build a workspace whose default members are indices into its
 * member list. The locator keeps owners, packages and failures, so repeated questions cost no
 * second run of cargo, and a workspace root can be looked up only for a package that has been
 * loaded.
 */
#include "packages.hpp"

#include <algorithm>

#include "process.hpp"
#include "source.hpp"

namespace toolgate::cli {
namespace {

namespace fs = std::filesystem;

// A null pointer or a value that is not an array gives an empty list, and elements that are not
// strings are skipped, so callers can pass the result of a lookup unchecked.
std::vector<std::string> strings(const json::Value* array) {
    std::vector<std::string> out;
    if (array && array->kind == json::Value::Kind::Array)
        for (const json::Value& v : array->array)
            if (v.kind == json::Value::Kind::String) out.push_back(v.string);
    return out;
}

std::string crate_name(std::string name) {
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// Missing text fields become empty strings, but a `rust_version` that cannot be parsed is an
// error. Without that key the package simply has no minimum version.
std::optional<Package> package_from_metadata(const json::Value& p, std::string& error) {
    Package package;
    package.name = p.get_string("name").value_or("");
    package.id = p.get_string("id").value_or("");
    package.version = p.get_string("version").value_or("");
    package.manifest_path = p.get_string("manifest_path").value_or("");
    if (std::optional<std::string> rust_version = p.get_string("rust_version")) {
        package.msrv = parse_msrv(*rust_version);
        if (!package.msrv) {
            error = package.manifest_path.string() + ": `rust-version` is \"" + *rust_version +
                    "\", not a release number like 1.70";
            return std::nullopt;
        }
    }
    package.crate_names.push_back("toolgate");
    // The same dependency can be listed more than once, for instance as a normal and as a dev
    // dependency, so the loop visits every entry: names add up, and one entry with the feature is
    // enough.
    if (const json::Value* deps = p.get("dependencies"); deps && deps->kind == json::Value::Kind::Array)
        for (const json::Value& dep : deps->array)
            if (dep.get_string("name") == std::optional<std::string>("toolgate")) {
                std::vector<std::string> features = strings(dep.get("features"));
                std::optional<std::string> rename = dep.get_string("rename");
                // Code refers to a renamed dependency by its new name, with hyphens as
                // underscores: a rename to `tool-gate` adds `tool_gate`.
                if (rename) package.crate_names.push_back(crate_name(*rename));
                package.clippy_msrv = package.clippy_msrv ||
                                      std::count(features.begin(), features.end(), "clippy-msrv");
                // `[features] lint = ["toolgate/clippy-msrv"]`
                std::string dependency = rename.value_or("toolgate");
                // Feature entries use the manifest's spelling of the dependency, so the rename is
                // compared with its hyphens kept. With a rename to `tg`, both `tg/clippy-msrv` and
                // the weak form `tg?/clippy-msrv` count.
                if (const json::Value* own = p.get("features"); own && own->kind == json::Value::Kind::Object)
                    for (const auto& [feature, enables] : own->object)
                        for (const std::string& enabled : strings(&enables))
                            package.clippy_msrv = package.clippy_msrv || enabled == dependency + "/clippy-msrv" ||
                                                  enabled == dependency + "?/clippy-msrv";
            }
    if (const json::Value* targets = p.get("targets"); targets && targets->kind == json::Value::Kind::Array)
        for (const json::Value& t : targets->array) {
            // A key that is absent or not a boolean reads as false.
            auto flag = [&](const char* key) {
                const json::Value* v = t.get(key);
                return v && v->kind == json::Value::Kind::Bool && v->boolean;
            };
            package.targets.push_back(Target{t.get_string("name").value_or(""), strings(t.get("kind")),
                                             strings(t.get("crate_types")), t.get_string("src_path").value_or(""),
                                             t.get_string("edition").value_or("2015"), flag("doc"), flag("doctest"),
                                             flag("test")});
        }
    return package;
}

// A target where cargo finds one without a `[lib]`/`[[bin]]` table.
void add_if_file(std::vector<Target>& targets, const fs::path& path, std::string name, const char* kind,
                 const char* crate_type, const std::string& edition) {
    // The error code overload keeps a missing or unreadable path from throwing; such a path just
    // adds no target.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return;
    // cargo's defaults: documented are the library and binaries, doctested the
    // library, built by `cargo test` all but examples, benches and build scripts.
    std::string k = kind;
    bool lib = k == "lib";
    targets.push_back(Target{std::move(name),
                             {kind},
                             {crate_type},
                             path,
                             edition,
                             lib || k == "bin",
                             lib && std::string(crate_type) != "proc-macro",
                             lib || k == "bin" || k == "test"});
}

// The targets cargo discovers on its own, with `lib.path` and `package.build` honoured.
std::vector<Target> discovered_targets(const fs::path& dir, const TomlValues& values, const std::string& name) {
    auto value = [&](const char* key) {
        auto it = values.find(key);
        return it == values.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
    };
    std::string edition = value("package.edition").value_or("2015");
    std::vector<Target> targets;
    // The values are held as text, so the boolean is compared with the word `true`. A proc-macro
    // library keeps the kind `lib` and differs only in its crate type, which turns its doctests
    // off.
    bool proc_macro = value("lib.proc-macro") == std::optional<std::string>("true");
    // Only the library's name is turned into an identifier: package `my-tool` gives library
    // `my_tool` and binary `my-tool`.
    add_if_file(targets, dir / value("lib.path").value_or("src/lib.rs"), crate_name(name), "lib",
                proc_macro ? "proc-macro" : "lib", edition);
    add_if_file(targets, dir / "src/main.rs", name, "bin", "bin", edition);
    const std::pair<const char*, const char*> dirs[] = {
        {"src/bin", "bin"}, {"tests", "test"}, {"examples", "example"}, {"benches", "bench"}};
    for (const auto& [sub, kind] : dirs) {
        std::error_code ec;
        std::vector<fs::path> entries;
        // A directory that does not exist sets the error code, so the loop body never runs and the
        // kind has no targets.
        for (fs::directory_iterator it(dir / sub, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path());
        // Directory iteration has no specified order; sorting makes the order of targets
        // repeatable.
        std::sort(entries.begin(), entries.end());
        for (const fs::path& entry : entries) {
            // `tests/a.rs` becomes target `a`, and `tests/b/main.rs` becomes target `b`. Other
            // plain files, such as a README, fall to the second branch and are dropped because no
            // `main.rs` lies beneath them.
            if (entry.extension() == ".rs")
                add_if_file(targets, entry, entry.stem().string(), kind, "bin", edition);
            else
                add_if_file(targets, entry / "main.rs", entry.filename().string(), kind, "bin", edition);
        }
    }
    std::optional<std::string> build = value("package.build");
    // `build = false` in the manifest turns the build script off even if `build.rs` exists; any
    // other value is taken as its path.
    if (build != std::optional<std::string>("false"))
        add_if_file(targets, dir / build.value_or("build.rs"), "build-script-build", "custom-build", "bin", edition);
    return targets;
}

// The route without cargo. It yields a workspace of exactly one package, whose ID is its bare
// name, and leaves `from_cargo` unset.
std::optional<Workspace> workspace_from_manifest(const fs::path& manifest_path, std::string& error) {
    std::optional<Manifest> manifest = read_manifest(manifest_path, error);
    if (!manifest) return std::nullopt;
    std::string text;
    std::optional<TomlValues> values;
    if (read_file(manifest_path.string(), text)) values = parse_toml(text, error);
    if (!values) return std::nullopt;
    auto name = values->find("package.name");
    if (name == values->end()) {
        error = manifest_path.string() + " is a virtual workspace; reading its members needs cargo";
        return std::nullopt;
    }
    auto version = values->find("package.version");
    Package package{name->second,
                    name->second,
                    version == values->end() ? std::string() : version->second,
                    manifest_path,
                    manifest->msrv,
                    manifest->crate_names,
                    false,
                    discovered_targets(manifest_path.parent_path(), *values, name->second)};
    Workspace workspace;
    workspace.root = manifest_path.parent_path();
    workspace.members.push_back(std::move(package));
    workspace.default_members.push_back(0);
    return workspace;
}

}  // namespace

std::optional<Workspace> workspace_from_metadata(const json::Value& metadata, std::string& error) {
    Workspace workspace;
    workspace.from_cargo = true;
    workspace.root = metadata.get_string("workspace_root").value_or("");
    std::vector<std::string> members = strings(metadata.get("workspace_members"));
    const json::Value* packages = metadata.get("packages");
    if (!packages || packages->kind != json::Value::Kind::Array) {
        error = "`cargo metadata` printed no packages";
        return std::nullopt;
    }
    for (const json::Value& p : packages->array) {
        // A package that cannot be read fails the whole workspace, since this happens before its
        // membership is checked.
        std::optional<Package> package = package_from_metadata(p, error);
        if (!package) return std::nullopt;
        if (std::find(members.begin(), members.end(), package->id) != members.end())
            workspace.members.push_back(std::move(*package));
    }
    // Older cargo does not print the default members: then all of them.
    const json::Value* defaults = metadata.get("workspace_default_members");
    // Only an absent key falls back to all members; a list that is present but empty leaves no
    // default members.
    std::vector<std::string> default_ids = defaults ? strings(defaults) : members;
    for (std::size_t i = 0; i < workspace.members.size(); ++i)
        if (std::find(default_ids.begin(), default_ids.end(), workspace.members[i].id) != default_ids.end())
            workspace.default_members.push_back(i);
    return workspace;
}

std::optional<Workspace> load_workspace(const fs::path& manifest, std::string& error) {
    std::string cargo = program_from_env("CARGO", "cargo");
    std::string why;
    std::string cargo_err;
    std::optional<ProcessResult> run = run_program(
        {cargo, "metadata", "--format-version", "1", "--no-deps", "--offline", "--manifest-path", manifest.string()},
        why, &cargo_err);
    // Only a run that gives no result falls back to the manifest. If cargo ran and failed, its own
    // message is reported instead, so a broken manifest is not quietly read another way.
    if (!run) return workspace_from_manifest(manifest, error);
    if (run->status != 0) {
        error = "`cargo metadata` failed:\n" + cargo_err;
        while (!error.empty() && error.back() == '\n') error.pop_back();
        return std::nullopt;
    }
    std::optional<json::Value> metadata = json::parse(run->out, why);
    if (!metadata) {
        error = "cannot read what `cargo metadata` printed: " + why;
        return std::nullopt;
    }
    return workspace_from_metadata(*metadata, error);
}

// Climbs from `dir` towards the root until a manifest that declares a package turns up; others are
// passed over. After a search from `/w/a/src` finds `/w/a/Cargo.toml`, one from `/w/a/tests` stops
// at the remembered `/w/a`.
std::optional<fs::path> PackageLocator::manifest_above(fs::path dir) {
    std::error_code ec;
    std::vector<fs::path> visited;
    std::optional<fs::path> found;
    for (;; dir = dir.parent_path()) {
        if (auto it = owners_.find(dir.native()); it != owners_.end()) {
            found = it->second;
            break;
        }
        visited.push_back(dir);
        fs::path candidate = dir / "Cargo.toml";
        if (fs::is_regular_file(candidate, ec) && declares_package(candidate)) {
            found = candidate;
            break;
        }
        // Tested after the candidate, so the root directory itself is still searched before the
        // climb ends.
        if (!dir.has_relative_path()) break;
    }
    // Each directory passed gets the same answer, including the answer that there is none.
    for (const fs::path& d : visited) owners_.emplace(d.native(), found);
    return found;
}

// The returned pointer refers to the locator's own entry, so it must not outlive the locator. Null
// means failure, with the reason in `error`.
const Package* PackageLocator::load(const fs::path& manifest, std::string& error) {
    std::error_code ec;
    fs::path key = fs::weakly_canonical(manifest, ec);
    if (auto it = packages_.find(key); it != packages_.end()) return &it->second.package;
    // A failure is repeated with its first message, without running cargo again.
    if (auto it = failures_.find(key); it != failures_.end()) {
        error = it->second;
        return nullptr;
    }
    std::optional<Workspace> workspace = load_workspace(manifest, error);
    if (workspace) {
        // All members are stored under their canonical manifest paths, so asking for a sibling
        // later needs no new run. The path is computed before the member is moved from.
        for (Package& member : workspace->members) {
            fs::path at = fs::weakly_canonical(member.manifest_path, ec);
            packages_.emplace(at, Loaded{std::move(member), workspace->root});
        }
        if (auto it = packages_.find(key); it != packages_.end()) return &it->second.package;
        error = "`cargo metadata` does not list " + manifest.string() + " among the members of its workspace";
    }
    failures_.emplace(key, error);
    return nullptr;
}

// The package must have come from `load`: `at` throws when its manifest path has no entry.
const fs::path& PackageLocator::workspace_root(const Package& package) const {
    std::error_code ec;
    return packages_.at(fs::weakly_canonical(package.manifest_path, ec)).workspace_root;
}

}  // namespace toolgate::cli
