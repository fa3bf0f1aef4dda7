#include "audit.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <unordered_set>
#include <variant>

#include "allow.hpp"
#include "findings.hpp"
#include "glob.hpp"
#include "imports.hpp"
#include "messages.hpp"
#include "minimum.hpp"
#include "modules.hpp"
#include "package_spec.hpp"
#include "packages.hpp"
#include "process.hpp"
#include "render.hpp"
#include "report.hpp"
#include "source.hpp"
#include "walk.hpp"

namespace toolgate::cli {
namespace {

namespace fs = std::filesystem;

// The package a file is judged by: its minimum release and toolgate's names.
struct Unit {
    Package package;
    std::optional<Msrv> msrv;
    std::string msrv_origin;  // where the minimum comes from, for the summary
    CrateTraits traits;
    Names names;
    std::size_t files = 0, errors = 0, warnings = 0, notes = 0;
};

std::string slashed(const fs::path& path) {
    return path.generic_string();
}

// Relative to the current directory when under it, else absolute.
std::string display_path(const fs::path& path) {
    std::error_code ec;
    static const fs::path cwd = fs::current_path(ec);
    fs::path absolute = (path.is_absolute() ? path : cwd / path).lexically_normal();
    fs::path under = absolute.lexically_proximate(cwd);
    return ec || under.empty() || *under.begin() == ".." ? absolute.string() : under.string();
}

// Something the audit could not read, which fails the build only where
// cargo compiles it: a note, with its help lines.
struct Note {
    std::string message;
    Range range;
    std::vector<std::string> children;
};

struct FileResult {
    FileResult(fs::path file, std::size_t unit_index, std::size_t target_index, bool owns = true, bool declared = false)
        : path(std::move(file)),
          display_path(cli::display_path(path)),
          unit(unit_index),
          target(target_index),
          owns_directory(owns),
          module(declared) {}

    fs::path path;
    std::string display_path;
    std::size_t unit;
    std::size_t target;  // into the unit's package targets
    bool owns_directory = true;
    std::string text;
    std::vector<Finding> findings;
    // A declared module rather than a crate root or a file under a PATH:
    // some configurations may not compile it.
    bool module = false;
    // What the audit could not read, where cargo may not have to.
    std::vector<Note> notes;
    // Imports toolgate's macros by bare names (read for --fix only).
    bool imports = false;
    // Matched by --exclude-files: read for the modules it declares, not checked.
    bool skipped = false;
    // The files that declare it as a module, by index while the files are
    // in the order the walk found them.
    std::vector<std::size_t> parents;
};

// The offset of the first byte that is not part of valid UTF-8, or npos.
std::size_t invalid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > text.size()) return i;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return i;
        i += len;
    }
    return std::string_view::npos;
}

bool mentions_any(std::string_view text, const std::vector<std::string>& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& w) { return text.find(w) != std::string_view::npos; });
}

// Runs `work(i)` for every i below `count` on a few threads.
template <class Work>
void parallel_for(std::size_t count, Work work) {
    std::size_t threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    threads = std::min<std::size_t>(threads, count);
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(run);
    run();
    for (std::thread& t : pool) t.join();
}

bool read_unreadable(FileResult& r) {
    if (read_file(r.path.string(), r.text)) return true;
    if (r.module)
        r.notes.push_back(Note{"cannot read this file", {0, 0}, {}});
    else
        r.findings.push_back(Finding{std::nullopt, "cannot read this file", "", "", {0, 0}, "", {}});
    return false;
}

// The note on a `mod name;` whose file is not there; cargo fails on it only
// in a configuration that compiles the declaration.
Note missing_module_note(const MissingModule& missing) {
    std::string help;
    if (missing.named_by_path) {
        help = "help: `#[path]` names ";
        for (std::size_t i = 0; i < missing.looked_at.size(); ++i)
            help += (i == 0 ? "\"" : " or \"") + display_path(missing.looked_at[i]) + "\"";
    } else {
        help = "help: to create the module `" + missing.name + "`, create file ";
        for (std::size_t i = 0; i < missing.looked_at.size(); ++i)
            help += (i == 0                              ? "\""
                     : i + 1 == missing.looked_at.size() ? " or \""
                                                         : ", \"") +
                    display_path(missing.looked_at[i]) + "\"";
    }
    return Note{"file not found for module `" + missing.name + "`", missing.declaration, {help}};
}

// Takes the uses of a file in place of the audit's checks, from several threads at once.
using UsesVisitor = std::function<void(const FileResult&, const LexedFile&, std::vector<Use>&)>;

class Audit {
public:
    Audit(std::vector<Unit>& units, std::vector<FileResult>& files, const UsesVisitor* visit = nullptr)
        : units_(units), files_(files), visit_(visit) {}

    // Reads the given files, and the module files they declare when
    // `follow_modules`; then the names every file gives its crate (each
    // target is a crate of its own), then the uses in each file that `skip`
    // (called on one thread) keeps.
    void run(bool follow_modules, bool find_imports, const std::function<bool(const FileResult&)>& skip) {
        find_imports_ = find_imports;
        std::map<std::string, std::size_t> seen;
        for (std::size_t i = 0; i < files_.size(); ++i) seen.emplace(slashed(files_[i].path.lexically_normal()), i);
        std::vector<Names> found;
        for (std::size_t begin = 0; begin < files_.size();) {
            std::size_t end = files_.size();
            found.resize(end);
            std::vector<DeclaredModules> children(end - begin);
            parallel_for(end - begin, [&](std::size_t k) {
                FileResult& r = files_[begin + k];
                if (!read_unreadable(r)) return;
                // Without following modules, --fix still needs which files declare which.
                bool includes = r.text.find("include!") != std::string::npos;
                bool modules = (follow_modules || find_imports) &&
                               (r.text.find("mod") != std::string::npos || includes);
                bool names = r.text.find("extern") != std::string::npos;
                if (!modules && !names) return;
                native::Host host;
                LexError error;
                std::optional<LexedFile> lexed = LexedFile::lex(host, r.text, error);
                if (!lexed) return;
                if (names) collect_crate_names(lexed->tokens(), units_[r.unit].names, found[begin + k]);
                if (modules)
                    children[k] = declared_modules(*lexed, lexed->tokens(), ModuleFile{r.path, r.owns_directory},
                                                   includes);
            });
            for (std::size_t k = 0; k < children.size(); ++k) {
                if (!follow_modules) {
                    for (const ModuleFile& child : children[k].found)
                        if (auto at = seen.find(slashed(child.path.lexically_normal())); at != seen.end())
                            files_[at->second].parents.push_back(begin + k);
                    continue;
                }
                std::vector<Note>& notes = files_[begin + k].notes;
                for (const MissingModule& missing : children[k].missing) notes.push_back(missing_module_note(missing));
                for (const AmbiguousModule& both : children[k].ambiguous)
                    notes.push_back(Note{"file for module `" + both.name + "` found at both \"" +
                                             display_path(both.beside) + "\" and \"" + display_path(both.own) + "\"",
                                         both.declaration,
                                         {"help: delete or rename one of them to remove the ambiguity"}});
                std::stable_sort(notes.begin(), notes.end(),
                                 [](const Note& a, const Note& b) { return a.range.begin < b.range.begin; });
                for (ModuleFile& child : children[k].found) {
                    std::string key = slashed(child.path.lexically_normal());
                    auto [at, added] = seen.emplace(key, files_.size());
                    if (!added) {
                        files_[at->second].parents.push_back(begin + k);
                        continue;
                    }
                    const FileResult& parent = files_[begin + k];
                    files_.emplace_back(child.path, parent.unit, parent.target, child.owns_directory, true);
                    files_.back().parents.push_back(begin + k);
                }
            }
            begin = end;
        }
        found.resize(files_.size());
        for (std::size_t i = 0; i < files_.size(); ++i) {
            Crate& crate = crates_.try_emplace(key(files_[i]), Crate{units_[files_[i].unit].names, {}}).first->second;
            crate.names.crates.insert(found[i].crates.begin(), found[i].crates.end());
            crate.names.bare.insert(found[i].bare.begin(), found[i].bare.end());
        }
        for (auto& [at, crate] : crates_) {
            crate.words.assign(crate.names.crates.begin(), crate.names.crates.end());
            for (const auto& [name, macro] : crate.names.bare) crate.words.push_back(name);
        }
        for (FileResult& r : files_) r.skipped = skip(r);
        // Only the files with findings keep their text, for the excerpts and fixes.
        parallel_for(files_.size(), [&](std::size_t i) {
            if (!files_[i].skipped) audit_file(files_[i], crates_.at(key(files_[i])));
            if (files_[i].findings.empty() && files_[i].notes.empty()) std::string().swap(files_[i].text);
        });
    }

private:
    // The names that reach toolgate in one crate, and the words a file must
    // hold to be worth lexing.
    struct Crate {
        Names names;
        std::vector<std::string> words;
    };
    static std::pair<std::size_t, std::size_t> key(const FileResult& r) { return {r.unit, r.target}; }

    void audit_file(FileResult& r, const Crate& crate) {
        if (!r.findings.empty() || !mentions_any(r.text, crate.words)) return;
        std::size_t bad = invalid_utf8(r.text);
        if (bad != std::string_view::npos) {
            r.findings.push_back(Finding{std::nullopt, "this file is not valid UTF-8", "", "", {bad, bad}, "", {}});
            return;
        }
        native::Host host;
        LexError error;
        std::optional<LexedFile> lexed = LexedFile::lex(host, r.text, error);
        if (!lexed) {
            r.findings.push_back(Finding{std::nullopt,
                                         "this file does not tokenize: " + error.message,
                                         "",
                                         "",
                                         {error.offset, error.offset},
                                         "",
                                         {}});
            return;
        }
        Names names = file_names(lexed->tokens(), crate.names);
        if (find_imports_) r.imports = !imported_macro_names(*lexed, lexed->tokens(), names.crates).empty();
        std::vector<Use> uses = find_uses(*lexed, lexed->tokens(), names);
        if (visit_) {
            (*visit_)(r, *lexed, uses);
            return;
        }
        for (Finding& finding : check_uses(uses, *lexed, r.text, units_[r.unit].msrv, units_[r.unit].traits))
            r.findings.push_back(std::move(finding));
        for (Finding& finding : unknown_in_allow_comments(r.text)) r.findings.push_back(std::move(finding));
        std::stable_sort(r.findings.begin(), r.findings.end(),
                         [](const Finding& a, const Finding& b) { return a.range.begin < b.range.begin; });
    }

    std::vector<Unit>& units_;
    std::vector<FileResult>& files_;
    std::map<std::pair<std::size_t, std::size_t>, Crate> crates_;
    bool find_imports_ = false;
    const UsesVisitor* visit_;
};

// The level of a finding: its default, then the command line's flags in order
// (`warnings` applies to what is still a warning).
Level level_of(Lint lint, const AuditOptions& options, std::string& origin) {
    Level level = lint_info(lint).default_level;
    for (const auto& [target, value] : options.levels)
        if (target == lint) {
            level = value;
            origin = std::string("requested on the command line with `") +
                     (value == Level::Allow  ? "-A "
                      : value == Level::Warn ? "-W "
                                             : "-D ") +
                     lint_path(lint) + "`";
        }
    if (level == Level::Warn)
        for (const auto& [target, value] : options.levels)
            if (!target && value != Level::Warn) {
                level = value;
                origin = std::string("`#[") + (value == Level::Deny ? "deny" : "allow") + "(" + lint_path(lint) +
                         ")]` implied by `" + (value == Level::Deny ? "-D" : "-A") + " warnings`";
            }
    if (origin.empty())
        origin = std::string("`#[") + (level == Level::Deny ? "deny" : "warn") + "(" + lint_path(lint) +
                 ")]` on by default";
    return level;
}

// What stops the audit before it reads a file (no manifest, no package of
// that name, a dirty tree): cargo's status for a failed command.
Outcome failure(const std::string& message) {
    return Outcome{kExitErrors, "", "error: " + message + "\n"};
}

Unit unit_for(Package package, std::optional<Msrv> msrv_override) {
    Unit unit;
    Minimum minimum = judged_minimum(package.msrv, package.manifest_path, msrv_override, display_path);
    unit.msrv = minimum.release;
    unit.msrv_origin = std::move(minimum.origin);
    std::optional<Msrv> own = msrv_override ? msrv_override : package.msrv;
    if (own && std::make_pair(own->minor, own->patch) < std::make_pair(minimum.release.minor, minimum.release.patch))
        unit.traits.older_rust_version = own;
    unit.traits.clippy_msrv = package.clippy_msrv;
    unit.names.crates.insert(package.crate_names.begin(), package.crate_names.end());
    unit.names.crates.insert("toolgate");
    unit.package = std::move(package);
    return unit;
}

// The globs of `--exclude-files`, and which of them skipped a file: one that
// skips nothing is likely a slip, warned about.
class FileExcludes {
public:
    explicit FileExcludes(const std::vector<std::string>& globs) : globs_(globs), used_(globs.size(), false) {}

    // Whether a file is skipped, by its path under `root` or as shown.
    bool skips(const fs::path& root, const FileResult& r) {
        if (globs_.empty()) return false;
        std::error_code ec;
        std::string under = slashed(fs::absolute(r.path, ec).lexically_normal().lexically_proximate(root));
        // In order, as gitignore's lines: a later `!PATTERN` takes back what it matches.
        bool skipped = false;
        for (std::size_t i = 0; i < globs_.size(); ++i) {
            std::string_view glob = globs_[i];
            bool negated = glob.substr(0, 1) == "!";
            if (negated) glob.remove_prefix(1);
            if (!glob_excludes(glob, under) && !glob_excludes(glob, slashed(r.display_path))) continue;
            used_[i] = true;
            skipped = !negated;
        }
        return skipped;
    }

    std::string warnings() const {
        std::string out;
        for (std::size_t i = 0; i < globs_.size(); ++i)
            if (!used_[i]) out += "warning: `--exclude-files " + globs_[i] + "` matches no file the audit reads\n";
        return out;
    }

private:
    const std::vector<std::string>& globs_;
    std::vector<bool> used_;
};

// A stand-in package, which knows toolgate by its own name only: for files
// in no package (`manifest` empty), or in one that cannot be loaded when
// --msrv judges them anyway.
Package stand_in_package(const fs::path& manifest) {
    Package package;
    if (!manifest.empty()) package.name = manifest.parent_path().filename().string();
    package.manifest_path = manifest;
    return package;
}

bool is_under(const fs::path& dir, const fs::path& file) {
    auto d = dir.begin(), f = file.begin();
    for (; d != dir.end(); ++d, ++f)
        if (f == file.end() || *d != *f) return false;
    return true;
}

fs::path common_ancestor(const fs::path& a, const fs::path& b) {
    fs::path out;
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end() && *i == *j; ++i, ++j) out /= *i;
    return out;
}

// The files under the given paths, each judged by the package it lies in.
// `root`, against which excludes match and under which --fix writes, is the
// workspace root of --manifest-path or of the first path's package (else
// the current directory), widened to hold every path.
std::optional<Outcome> select_paths(const AuditOptions& options, std::optional<Msrv> msrv, std::vector<Unit>& units,
                                    std::vector<FileResult>& files, fs::path& root, FileExcludes& excludes) {
    std::error_code ec;
    PackageLocator locator;
    std::map<fs::path, std::size_t> unit_of;  // by manifest; empty for no package
    std::string error;
    auto unit_at = [&](const std::optional<fs::path>& manifest) -> std::optional<std::size_t> {
        fs::path key = manifest.value_or(fs::path());
        if (auto it = unit_of.find(key); it != unit_of.end()) return it->second;
        Package package;
        if (!manifest)
            package = stand_in_package({});
        else if (const Package* loaded = locator.load(*manifest, error))
            package = *loaded;
        else if (msrv)  // only toolgate's other names are unknown then
            package = stand_in_package(*manifest);
        else
            return std::nullopt;
        // Messages name a target; files found by path are judged as one crate.
        if (package.targets.empty())
            package.targets.push_back(Target{package.name, {"lib"}, {"lib"}, package.manifest_path, "2021"});
        unit_of.emplace(key, units.size());
        units.push_back(unit_for(std::move(package), msrv));
        return units.size() - 1;
    };
    auto failed = [&] {
        return failure(error + "\n(with PATH and --msrv RELEASE the files are checked all the same)");
    };

    // Each path as a directory: a file's own, a missing path's parent.
    std::vector<fs::path> given;
    for (const std::string& path : options.paths) {
        fs::path absolute = fs::absolute(path, ec).lexically_normal();
        given.push_back(fs::is_directory(absolute, ec) ? absolute : absolute.parent_path());
    }
    // The package of each path first: its problems come before the walk's.
    for (const fs::path& dir : given)
        if (std::optional<fs::path> manifest = locator.manifest_above(dir); manifest && !unit_at(manifest))
            return failed();
    std::optional<fs::path> manifest = locator.manifest_above(given[0]);
    if (options.manifest_path) {
        manifest = fs::absolute(*options.manifest_path, ec).lexically_normal();
        if (!fs::is_regular_file(*manifest, ec)) return failure("no manifest at " + *options.manifest_path);
    }
    root = fs::current_path(ec);
    if (manifest)
        if (const Package* package = locator.load(*manifest, error)) root = locator.workspace_root(*package);
    for (const fs::path& dir : given)
        if (!is_under(root, dir)) root = common_ancestor(root, dir);

    std::unordered_set<std::string> seen;
    // The files come directory by directory: the unit of the last one.
    std::string last_dir;
    std::size_t last_unit = 0;
    for (const std::string& path : options.paths) {
        std::string missing;
        std::vector<fs::path> under = rust_files(path, missing);
        if (!missing.empty()) return failure(missing);
        for (const fs::path& file : under) {
            fs::path absolute = fs::absolute(file, ec).lexically_normal();
            if (!seen.insert(absolute.native()).second) continue;
            // Where its modules lie: beside it for a crate root or a mod.rs.
            std::string name = file.filename().string();
            FileResult r(file, 0, 0, name == "mod.rs" || name == "lib.rs" || name == "main.rs" || name == "build.rs");
            if (excludes.skips(root, r)) continue;
            fs::path dir = absolute.parent_path();
            if (files.empty() || dir.native() != last_dir) {
                std::optional<std::size_t> unit = unit_at(locator.manifest_above(dir));
                if (!unit) return failed();
                last_dir = dir.native();
                last_unit = *unit;
            }
            r.unit = last_unit;
            files.push_back(std::move(r));
        }
    }
    return std::nullopt;
}

// The selected packages and their target roots, as cargo would build them.
// Packages `--exclude` names that are not in the workspace are warned of in
// `warnings`, as cargo does.
std::optional<Outcome> select_packages(const AuditOptions& options, std::optional<Msrv> msrv, std::vector<Unit>& units,
                                       std::vector<FileResult>& files, fs::path& root, std::string& warnings) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    std::optional<fs::path> manifest;
    if (options.manifest_path) {
        manifest = fs::absolute(*options.manifest_path, ec).lexically_normal();
        if (!fs::is_regular_file(*manifest, ec)) return failure("no manifest at " + *options.manifest_path);
    } else {
        manifest = find_manifest(cwd);
    }
    if (!manifest)
        return failure("could not find `Cargo.toml` in `" + cwd.string() +
                       "` or any parent directory (or give a PATH to audit)");
    std::string error;
    std::optional<Workspace> workspace = load_workspace(*manifest, error);
    if (!workspace) return failure(error + "\n(with PATH and --msrv RELEASE the files are checked all the same)");
    root = workspace->root;
    std::vector<std::size_t> chosen;
    // As cargo: each -p must name a member; `--workspace` takes them all.
    for (const std::string& spec : options.packages) {
        bool named = false;
        for (std::size_t i = 0; i < workspace->members.size(); ++i) {
            if (!spec_matches(spec, workspace->members[i])) continue;
            named = true;
            if (std::find(chosen.begin(), chosen.end(), i) == chosen.end()) chosen.push_back(i);
        }
        if (!named)
            return failure(options.workspace
                               ? "package(s) `" + spec + "` not found in workspace `" + root.string() + "`"
                               : "package `" + spec + "` did not match any packages");
    }
    if (options.workspace) {
        chosen.clear();
        for (std::size_t i = 0; i < workspace->members.size(); ++i) chosen.push_back(i);
    } else if (options.packages.empty()) {
        // As cargo: the package of the manifest, or at a virtual root its default members.
        for (std::size_t i = 0; i < workspace->members.size(); ++i)
            if (fs::equivalent(workspace->members[i].manifest_path, *manifest, ec)) chosen.push_back(i);
        if (chosen.empty()) chosen = workspace->default_members;
    }
    for (const std::string& spec : options.exclude_packages) {
        auto matches = [&](std::size_t i) { return spec_matches(spec, workspace->members[i]); };
        bool any = false;
        for (std::size_t i = 0; i < workspace->members.size(); ++i) any = any || matches(i);
        if (!any)
            warnings += "warning: excluded package(s) `" + spec + "` not found in workspace `" + root.string() + "`\n";
        chosen.erase(std::remove_if(chosen.begin(), chosen.end(), matches), chosen.end());
    }
    for (std::size_t i : chosen) {
        units.push_back(unit_for(workspace->members[i], msrv));
        const Package& package = units.back().package;
        for (std::size_t t = 0; t < package.targets.size(); ++t)
            files.emplace_back(package.targets[t].src_path, units.size() - 1, t);
    }
    return std::nullopt;
}

// The packages and files that the options select, each package judged by
// --msrv or its own minimum: what cargo compiles, or the files under the
// paths given.
std::optional<Outcome> select_files(const AuditOptions& options, std::vector<Unit>& units,
                                    std::vector<FileResult>& files, fs::path& root, FileExcludes& excludes,
                                    std::string& warnings) {
    std::optional<Msrv> msrv;
    if (options.msrv) {
        msrv = parse_msrv(*options.msrv);
        if (!msrv)
            return Outcome{kExitUsage, "", "error: `--msrv " + *options.msrv + "` is not a release number like 1.70\n"};
    }
    return options.paths.empty() ? select_packages(options, msrv, units, files, root, warnings)
                                 : select_paths(options, msrv, units, files, root, excludes);
}

// Refuses to rewrite files that hold changes git does not have, as `cargo fix` does.
std::optional<Outcome> check_work_tree(const AuditOptions& options, const fs::path& root) {
    if (options.allow_dirty && options.allow_no_vcs) return std::nullopt;
    std::string error, git_err;
    std::optional<ProcessResult> status = run_program(
        {"git", "-C", root.string(), "status", "--porcelain", "--untracked-files=all"}, error, &git_err);
    if (!status || status->status != 0) {
        if (options.allow_no_vcs) return std::nullopt;
        return failure("`--fix` found no git work tree at " + root.string() +
                       " to undo its edits with; pass `--allow-no-vcs` to fix anyway");
    }
    if (status->out.empty() || options.allow_dirty) return std::nullopt;
    return failure(
        "the work tree has uncommitted changes, which `--fix` would mix with its own; commit or "
        "stash them, or pass `--allow-dirty`:\n" +
        status->out);
}

// `text` with `edits` made, each within the bytes the later ones leave.
std::string applied(std::string text, std::vector<Edit> edits) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.range.begin > b.range.begin; });
    std::size_t limit = text.size();
    for (const Edit& edit : edits) {
        if (edit.range.end > limit) continue;  // overlaps an edit already made
        text.replace(edit.range.begin, edit.range.end - edit.range.begin, edit.replacement);
        limit = edit.range.begin;
    }
    return text;
}

// A file's text after the fix, and the number of fixes made in it.
struct Fixed {
    std::string text;
    std::size_t fixes = 0;
};

// How one file refers to the names the imports of its package bind.
struct NameUses {
    std::set<std::string> own;  // the names the file's own imports bind
    std::map<std::string, References> before, after;
};

// The files that declare each file as a module, by their paths, and
// whether every module's are known: with PATH, a file whose parent was not
// given may lie below any other.
struct ModuleParents {
    std::unordered_map<std::string, std::vector<std::string>> of;
    bool complete = true;
};

// The files with a module below them among `from`, and `from` themselves.
std::unordered_set<std::string> with_modules_below(const ModuleParents& parents, std::vector<std::string> from) {
    std::unordered_set<std::string> reached;
    while (!from.empty()) {
        std::string at = std::move(from.back());
        from.pop_back();
        if (!reached.insert(at).second) continue;
        if (auto it = parents.of.find(at); it != parents.of.end())
            from.insert(from.end(), it->second.begin(), it->second.end());
    }
    return reached;
}

// How each member file of a unit refers to the names its imports bind,
// before and after the fix (`fixed`), and those names (`candidates`).
std::vector<NameUses> name_uses(const std::vector<FileResult>& files, const Names& names,
                                const std::vector<std::size_t>& members, const std::vector<std::optional<Fixed>>& fixed,
                                std::set<std::string>& candidates) {
    std::vector<std::string> original(files.size());
    auto read_original = [&](std::size_t i) {
        if (original[i].empty()) original[i] = files[i].text;
        if (original[i].empty()) read_file(files[i].path.string(), original[i]);
    };
    std::vector<NameUses> uses(files.size());
    parallel_for(members.size(), [&](std::size_t k) {
        std::size_t i = members[k];
        if (!files[i].imports) return;
        read_original(i);
        native::Host host;
        LexError error;
        if (std::optional<LexedFile> lexed = LexedFile::lex(host, original[i], error))
            uses[i].own = imported_macro_names(*lexed, lexed->tokens(), names.crates);
    });
    for (std::size_t i : members) candidates.insert(uses[i].own.begin(), uses[i].own.end());
    if (candidates.empty()) return uses;
    parallel_for(members.size(), [&](std::size_t k) {
        std::size_t i = members[k];
        read_original(i);
        auto count = [&](const std::string& text, std::map<std::string, References>& into) {
            if (!std::any_of(candidates.begin(), candidates.end(),
                             [&](const std::string& n) { return text.find(n) != std::string::npos; }))
                return;
            native::Host host;
            LexError error;
            std::optional<LexedFile> lexed = LexedFile::lex(host, text, error);
            if (!lexed) return;
            // A path through the file's own name for the crate (`use toolgate as tg;`) leads into it.
            std::set<std::string> file_crates = file_names(lexed->tokens(), names).crates;
            for (const std::string& name : candidates) into[name] = references(lexed->tokens(), name, file_crates);
        };
        count(original[i], uses[i].before);
        if (fixed[i])
            count(fixed[i]->text, uses[i].after);
        else
            uses[i].after = uses[i].before;
        std::string().swap(original[i]);
    });
    return uses;
}

// Per name, before or after the fix: whether any file refers to it by a
// path, and which files a bare reference may reach the import of: those
// above a file that refers to it and imports it not itself, or any when that
// file's parents are not known.
struct Reach {
    bool by_path = false;
    bool anywhere = false;
    std::unordered_set<std::string> above;
};

Reach reach_of(const std::string& name, bool after, const std::vector<FileResult>& files, const ModuleParents& parents,
               const std::vector<std::size_t>& members, const std::vector<NameUses>& uses) {
    Reach r;
    std::vector<std::string> referring;
    for (std::size_t i : members) {
        const std::map<std::string, References>& counts = after ? uses[i].after : uses[i].before;
        auto it = counts.find(name);
        if (it == counts.end()) continue;
        r.by_path = r.by_path || it->second.by_path > 0;
        if (it->second.bare == 0 || uses[i].own.count(name)) continue;
        auto up = parents.of.find(files[i].path.lexically_normal().native());
        if (up != parents.of.end())
            referring.insert(referring.end(), up->second.begin(), up->second.end());
        else
            r.anywhere = r.anywhere || !parents.complete;
    }
    r.above = with_modules_below(parents, std::move(referring));
    return r;
}

// Removes the imports of toolgate's macros that the fixes leave unused: a
// name bound by a file's import goes when identifiers of that name referred
// to it before the fix and none do after. They may refer to it from the
// file itself, by a path from any file of the package, and by the bare name
// from a module below it (`use super::*;`) that does not import the name
// itself.
// The edits made to each file's fixed text go to `removed` too, when given.
void drop_unused_imports(const std::vector<FileResult>& files, const std::vector<Unit>& units,
                         const ModuleParents& parents, std::vector<std::optional<Fixed>>& fixed,
                         const std::function<bool(const FileResult&)>& writable,
                         std::vector<std::vector<Edit>>* removed = nullptr) {
    std::set<std::size_t> changed;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (fixed[i]) changed.insert(files[i].unit);
    for (std::size_t unit : changed) {
        std::vector<std::size_t> members;
        for (std::size_t i = 0; i < files.size(); ++i)
            if (files[i].unit == unit) members.push_back(i);
        std::set<std::string> candidates;
        std::vector<NameUses> uses = name_uses(files, units[unit].names, members, fixed, candidates);
        if (candidates.empty()) continue;
        std::map<std::pair<std::string, bool>, Reach> reach;
        for (const std::string& name : candidates)
            for (bool after : {false, true})
                reach[{name, after}] = reach_of(name, after, files, parents, members, uses);
        auto referred = [&](std::size_t file, const std::string& name, bool after) {
            const std::map<std::string, References>& counts = after ? uses[file].after : uses[file].before;
            auto own = counts.find(name);
            const Reach& r = reach.at({name, after});
            return (own != counts.end() && own->second.bare > 0) || r.by_path || r.anywhere ||
                   r.above.count(files[file].path.lexically_normal().native()) > 0;
        };
        for (std::size_t i : members) {
            Unused unused;
            for (const std::string& name : uses[i].own) {
                if (referred(i, name, false)) unused.before.insert(name);
                if (!referred(i, name, true)) unused.after.insert(name);
            }
            bool any = std::any_of(unused.before.begin(), unused.before.end(),
                                   [&](const std::string& name) { return unused.after.count(name) > 0; });
            if (!any || !writable(files[i])) continue;
            std::string text = fixed[i] ? fixed[i]->text : std::string();
            if (!fixed[i] && !read_file(files[i].path.string(), text)) continue;
            native::Host host;
            LexError error;
            std::optional<LexedFile> lexed = LexedFile::lex(host, text, error);
            if (!lexed) continue;
            ImportRemoval removal = import_removals(*lexed, lexed->tokens(), text, units[unit].names.crates, unused);
            if (removal.edits.empty()) continue;
            if (removed) (*removed)[i] = removal.edits;
            std::size_t fixes = (fixed[i] ? fixed[i]->fixes : 0) + removal.items;
            fixed[i] = Fixed{applied(std::move(text), std::move(removal.edits)), fixes};
        }
    }
}

// Where byte `offset` of `text` after `edits` (which do not overlap) was
// before them.
std::size_t offset_before(std::size_t offset, std::vector<Edit> edits) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.range.begin < b.range.begin; });
    std::ptrdiff_t delta = 0;
    for (const Edit& edit : edits) {
        if (offset <= edit.range.begin + delta) break;
        delta += static_cast<std::ptrdiff_t>(edit.replacement.size()) -
                 static_cast<std::ptrdiff_t>(edit.range.end - edit.range.begin);
    }
    return offset - delta;
}

// The JSON suggestions of fixes that leave an import in their own file
// unused get the import's removal too, as `--fix` makes it, so an editor
// applying one gets what `--fix` gives.
void add_import_removals(std::vector<FileResult>& files, const std::vector<Unit>& units, const ModuleParents& parents) {
    std::set<std::size_t> importing;
    for (const FileResult& r : files)
        if (r.imports) importing.insert(r.unit);
    for (std::size_t i = 0; i < files.size(); ++i) {
        FileResult& r = files[i];
        if (!importing.count(r.unit)) continue;
        for (Finding& finding : r.findings) {
            if (finding.edits.empty()) continue;
            const std::vector<Edit> own = finding.edits;
            std::vector<std::optional<Fixed>> fixed(files.size());
            fixed[i] = Fixed{applied(r.text, own), 1};
            std::vector<std::vector<Edit>> removed(files.size());
            drop_unused_imports(
                files, units, parents, fixed, [](const FileResult&) { return true; }, &removed);
            for (const Edit& edit : removed[i])
                finding.edits.push_back(Edit{
                    Range{offset_before(edit.range.begin, own), offset_before(edit.range.end, own)}, edit.replacement});
        }
    }
}

// Applies the machine-applicable edits of the findings still reported, then
// removes the imports they leave unused; prints what changed. Only files
// under `root`, the tree whose changes git was asked about, are written: a
// `#[path]` can reach a file elsewhere.
void apply_fixes(std::vector<FileResult>& files, const std::vector<Unit>& units, const ModuleParents& parents,
                 const std::vector<std::vector<bool>>& reported, const fs::path& root, bool quiet, Outcome& outcome) {
    std::error_code ec;
    fs::path base = fs::absolute(root, ec).lexically_normal();
    auto writable = [&](const FileResult& r) {
        std::error_code error;
        return is_under(base, fs::absolute(r.path, error).lexically_normal());
    };
    std::vector<std::optional<Fixed>> fixed(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        FileResult& r = files[i];
        std::vector<Edit> edits;
        std::size_t fixes = 0;
        for (std::size_t k = 0; k < r.findings.size(); ++k) {
            if (!reported[i][k] || r.findings[k].edits.empty()) continue;
            ++fixes;
            edits.insert(edits.end(), r.findings[k].edits.begin(), r.findings[k].edits.end());
        }
        if (edits.empty()) continue;
        if (!writable(r)) {
            outcome.err += "warning: not fixing " + r.display_path + ": it lies outside " + root.string() + "\n";
            continue;
        }
        fixed[i] = Fixed{applied(r.text, std::move(edits)), fixes};
    }
    drop_unused_imports(files, units, parents, fixed, writable);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!fixed[i]) continue;
        const FileResult& r = files[i];
        std::ofstream out(r.path, std::ios::binary | std::ios::trunc);
        out << fixed[i]->text;
        if (!out) {
            outcome.err += "error: cannot write " + r.display_path + "\n";
            outcome.status = kExitErrors;
            continue;
        }
        if (!quiet)
            outcome.err += "       Fixed " + r.display_path + " (" + std::to_string(fixed[i]->fixes) +
                           (fixed[i]->fixes == 1 ? " fix" : " fixes") + ")\n";
    }
}

// `--explain LINT`: what the lint is about.
Outcome explain(const std::string& name) {
    std::string underscored = name;
    std::replace(underscored.begin(), underscored.end(), '-', '_');
    if (std::optional<Lint> lint = lint_named(underscored))
        return Outcome{kExitOk, "`" + lint_path(*lint) + "`: " + lint_info(*lint).explanation + "\n", ""};
    std::string message = "error: no lint named `" + name + "`\n";
    if (std::optional<std::string> similar = similar_lint(underscored))
        message += "\n  tip: did you mean `" + *similar + "`?\n";
    return Outcome{kExitUsage, "", message};
}

}  // namespace

namespace {

// The files of an audit, read and checked, with what they belong to.
struct Audited {
    std::vector<Unit> units;
    std::vector<FileResult> files;  // by unit, then path
    fs::path root;
    ModuleParents parents;  // with --fix or JSON: which files declare which
    std::string warnings;   // about the command line: excludes that skip nothing
};

// Selects the packages or the files under the paths, reads and checks them,
// and drops the excluded ones; an outcome instead when it cannot.
std::variant<Audited, Outcome> audited(const AuditOptions& options) {
    Audited a;
    bool follow_modules = options.paths.empty();
    FileExcludes excludes(options.excludes);
    if (std::optional<Outcome> failed = select_files(options, a.units, a.files, a.root, excludes, a.warnings))
        return *failed;
    if (options.fix)
        if (std::optional<Outcome> refused = check_work_tree(options, a.root)) return *refused;

    bool json_fixes = options.format == MessageFormat::Json && !options.json.render_diagnostics;
    bool imports = options.fix || json_fixes;
    Audit(a.units, a.files).run(follow_modules, imports, [&](const FileResult& r) {
        return excludes.skips(a.root, r);
    });
    // Taken before any file is excluded: a module may reach an import above it.
    a.parents.complete = follow_modules;
    if (imports)
        for (const FileResult& r : a.files)
            for (std::size_t parent : r.parents)
                a.parents.of[r.path.lexically_normal().native()].push_back(
                    a.files[parent].path.lexically_normal().native());
    a.files.erase(std::remove_if(a.files.begin(), a.files.end(), [](const FileResult& r) { return r.skipped; }),
                  a.files.end());
    a.warnings += excludes.warnings();
    std::stable_sort(a.files.begin(), a.files.end(), [](const FileResult& x, const FileResult& y) {
        return x.unit != y.unit ? x.unit < y.unit : x.display_path < y.display_path;
    });
    if (json_fixes) add_import_removals(a.files, a.units, a.parents);
    return a;
}

// `audit: `c`: 2 files, 0 errors, 1 warning (minimum ...)`.
std::string summary_line(const Unit& unit) {
    auto counted = [](std::size_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); };
    std::string name = unit.package.manifest_path.empty() ? std::string("no package (no Cargo.toml above these files)")
                                                          : "`" + unit.package.name + "`";
    return "audit: " + name + ": " + counted(unit.files, "file") + ", " + counted(unit.errors, "error") + ", " +
           counted(unit.warnings, "warning") + (unit.notes == 0 ? "" : ", " + counted(unit.notes, "note")) + " (" +
           unit.msrv_origin + ")\n";
}

// Gives each finding its level and reports it (unless fixing), counting
// them per unit; `reported` records which findings are not allowed.
class Reporter {
public:
    Reporter(const AuditOptions& options, bool color, Outcome& outcome)
        : options_(options), style_{options.format, options.json, color}, outcome_(outcome) {}

    // Lints named on the command line that do not exist, for each package as
    // the compiler warns of them for each crate.
    void unknown_lints(std::vector<Unit>& units) {
        for (Unit& unit : units)
            for (const UnknownLint& unknown : options_.unknown_lints) {
                Finding f{Lint::UnknownLints, "unknown lint: `" + unknown.name + "`", "", "", Range{0, 0}, "", {}};
                if (std::optional<std::string> similar = similar_lint(unknown.name))
                    f.notes.push_back("help: did you mean: `" + *similar + "`");
                std::vector<std::string> notes{"note: requested on the command line with `" + unknown.flag + " " +
                                               unknown.name + "`"};
                std::optional<Severity> severity = level(f, notes);
                if (!severity) continue;
                count(unit, *severity);
                report_finding(outcome_, style_, unit.package,
                               unit.package.targets.empty() ? Target{} : unit.package.targets[0], *severity, f, nullptr,
                               notes);
            }
    }

    // The findings and notes of one file, in order of position.
    void file(FileResult& r, Unit& unit, std::vector<bool>& reported) {
        ++unit.files;
        if (r.findings.empty() && r.notes.empty()) return;
        SourceFile source(r.display_path, r.text);
        const Target& target = unit.package.targets[r.target];
        std::size_t next_note = 0;
        auto notes_up_to = [&](std::size_t offset) {
            for (; next_note < r.notes.size() && r.notes[next_note].range.begin <= offset; ++next_note) {
                const Note& note = r.notes[next_note];
                ++unit.notes;
                if (!options_.fix)
                    report_finding(outcome_, style_, unit.package, target, Severity::Note,
                                   Finding{std::nullopt, note.message, "", "", note.range, "", {}}, &source,
                                   note.children);
            }
        };
        for (const Finding& f : r.findings) {
            notes_up_to(f.range.begin);
            std::vector<std::string> notes;
            bool allowed = f.lint && allowed_by_comment(source, source.position(f.range.begin).line, *f.lint);
            std::optional<Severity> severity = allowed ? std::nullopt : level(f, notes);
            reported.push_back(severity.has_value());
            if (!severity) continue;
            count(unit, *severity);
            if (!options_.fix) report_finding(outcome_, style_, unit.package, target, *severity, f, &source, notes);
        }
        notes_up_to(std::string::npos);
    }

    bool failed() const { return failed_; }
    const ReportStyle& style() const { return style_; }

private:
    // The level of a finding's lint, and the note that names where it comes
    // from on its first report; nothing when it is allowed.
    std::optional<Severity> level(const Finding& f, std::vector<std::string>& notes) {
        if (!f.lint) return Severity::Error;
        std::string origin;
        Level level = level_of(*f.lint, options_, origin);
        if (level == Level::Allow) return std::nullopt;
        std::size_t index = static_cast<std::size_t>(*f.lint);
        if (!noted_[index]) notes.push_back("note: " + origin);
        noted_[index] = true;
        return level == Level::Deny ? Severity::Error : Severity::Warning;
    }

    void count(Unit& unit, Severity severity) {
        (severity == Severity::Error ? unit.errors : unit.warnings)++;
        failed_ = failed_ || severity == Severity::Error;
    }

    const AuditOptions& options_;
    ReportStyle style_;
    Outcome& outcome_;
    std::vector<bool> noted_ = std::vector<bool>(std::size(kLints), false);
    bool failed_ = false;
};

}  // namespace

Outcome run_audit(const AuditOptions& options, bool color) {
    if (options.explain) return explain(*options.explain);
    std::variant<Audited, Outcome> result = audited(options);
    if (Outcome* stopped = std::get_if<Outcome>(&result)) return *stopped;
    Audited& a = std::get<Audited>(result);

    Outcome outcome;
    Reporter reporter(options, color, outcome);
    if (!options.fix) {
        outcome.err = a.warnings;
        reporter.unknown_lints(a.units);
    }
    std::vector<std::vector<bool>> reported(a.files.size());
    for (std::size_t i = 0; i < a.files.size(); ++i) reporter.file(a.files[i], a.units[a.files[i].unit], reported[i]);

    if (options.fix) {
        apply_fixes(a.files, a.units, a.parents, reported, a.root, options.quiet, outcome);
        if (outcome.status != 0) return outcome;
        // What is left, reported as a plain audit would.
        AuditOptions again = options;
        again.fix = false;
        Outcome rest = run_audit(again, color);
        rest.err = outcome.err + rest.err;
        return rest;
    }
    if (options.format == MessageFormat::Json) append_build_finished(outcome.out, !reporter.failed());
    if (reports_summary(reporter.style()) && !options.quiet)
        for (const Unit& unit : a.units) outcome.err += summary_line(unit);
    outcome.status = reporter.failed() ? kExitErrors : kExitOk;
    return outcome;
}

std::optional<Outcome> read_uses(const AuditOptions& options, std::vector<JudgedPackage>& packages,
                                 std::string& warnings, const std::function<void(const FileUses&)>& visit) {
    std::vector<Unit> units;
    std::vector<FileResult> files;
    fs::path root;
    FileExcludes excludes(options.excludes);
    if (std::optional<Outcome> failed = select_files(options, units, files, root, excludes, warnings)) return failed;
    UsesVisitor each = [&](const FileResult& r, const LexedFile& lexed, std::vector<Use>& uses) {
        visit(FileUses{r.unit, r.display_path, r.text, lexed, uses});
    };
    Audit(units, files, &each).run(options.paths.empty(), false, [&](const FileResult& r) {
        return excludes.skips(root, r);
    });
    warnings += excludes.warnings();
    for (Unit& unit : units)
        packages.push_back(JudgedPackage{std::move(unit.package), *unit.msrv, std::move(unit.msrv_origin)});
    return std::nullopt;
}

}  // namespace toolgate::cli
