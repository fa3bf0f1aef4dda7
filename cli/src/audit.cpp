#include "audit.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include "allow.hpp"
#include "findings.hpp"
#include "glob.hpp"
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
    Names names;
    std::size_t files = 0, errors = 0, warnings = 0;
};

struct FileResult {
    fs::path path;
    std::string display_path;
    std::size_t unit;
    std::size_t target;  // into the unit's package targets
    bool owns_directory = true;
    std::string text;
    std::vector<Finding> findings;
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

bool read_unreadable(FileResult& r) {
    if (read_file(r.path.string(), r.text)) return true;
    r.findings.push_back(Finding{std::nullopt, "cannot read this file", "", "", {0, 0}, "", {}});
    return false;
}

class Audit {
public:
    Audit(std::vector<Unit>& units, std::vector<FileResult>& files) : units_(units), files_(files) {}

    // Reads the given files, and the module files they declare when
    // `follow_modules`; then the names every file gives its crate (each
    // target is a crate of its own), then the uses in each file.
    void run(bool follow_modules) {
        std::map<std::string, std::size_t> seen;
        for (std::size_t i = 0; i < files_.size(); ++i) seen.emplace(slashed(files_[i].path.lexically_normal()), i);
        std::vector<Names> found;
        for (std::size_t begin = 0; begin < files_.size();) {
            std::size_t end = files_.size();
            found.resize(end);
            std::vector<std::vector<ModuleFile>> children(end - begin);
            parallel_for(end - begin, [&](std::size_t k) {
                FileResult& r = files_[begin + k];
                if (!read_unreadable(r)) return;
                bool modules = follow_modules && r.text.find("mod") != std::string::npos;
                bool names = r.text.find("extern") != std::string::npos;
                if (!modules && !names) return;
                native::Host host;
                LexError error;
                std::optional<LexedFile> lexed = LexedFile::lex(host, r.text, error);
                if (!lexed) return;
                if (names) collect_crate_names(lexed->tokens(), units_[r.unit].names, found[begin + k]);
                if (modules) children[k] = declared_modules(lexed->tokens(), ModuleFile{r.path, r.owns_directory});
            });
            for (std::size_t k = 0; k < children.size(); ++k) {
                for (ModuleFile& child : children[k]) {
                    std::string key = slashed(child.path.lexically_normal());
                    if (!seen.emplace(key, files_.size()).second) continue;
                    const FileResult& parent = files_[begin + k];
                    files_.push_back(FileResult{child.path,
                                                display_path(child.path),
                                                parent.unit,
                                                parent.target,
                                                child.owns_directory,
                                                "",
                                                {}});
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
        // Only the files with findings keep their text, for the excerpts and fixes.
        parallel_for(files_.size(), [&](std::size_t i) {
            audit_file(files_[i], crates_.at(key(files_[i])));
            if (files_[i].findings.empty()) std::string().swap(files_[i].text);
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
        std::vector<Use> uses = find_uses(*lexed, lexed->tokens(), names);
        for (Finding& finding : check_uses(uses, *lexed, r.text, units_[r.unit].msrv))
            r.findings.push_back(std::move(finding));
        for (Finding& finding : unknown_in_allow_comments(r.text)) r.findings.push_back(std::move(finding));
        std::stable_sort(r.findings.begin(), r.findings.end(),
                         [](const Finding& a, const Finding& b) { return a.range.begin < b.range.begin; });
    }

    std::vector<Unit>& units_;
    std::vector<FileResult>& files_;
    std::map<std::pair<std::size_t, std::size_t>, Crate> crates_;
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

Outcome usage_error(const std::string& message) {
    return Outcome{kExitUsage, "", usage_error_text(message, false, false)};
}

Unit unit_for(Package package, std::optional<Msrv> msrv_override) {
    Unit unit;
    Minimum minimum = judged_minimum(package.msrv, package.manifest_path, msrv_override, display_path);
    unit.msrv = minimum.release;
    unit.msrv_origin = std::move(minimum.origin);
    unit.names.crates.insert(package.crate_names.begin(), package.crate_names.end());
    unit.names.crates.insert("toolgate");
    unit.package = std::move(package);
    return unit;
}

// A stand-in package for files outside any: judged by --msrv or every compiler.
Package loose_package(const fs::path& dir) {
    Package package;
    package.name = dir.filename().string();
    package.manifest_path = dir / "Cargo.toml";
    package.targets.push_back(Target{package.name, {"lib"}, {"lib"}, dir, "2021"});
    return package;
}

bool is_under(const fs::path& dir, const fs::path& file) {
    auto d = dir.begin(), f = file.begin();
    for (; d != dir.end(); ++d, ++f)
        if (f == file.end() || *d != *f) return false;
    return true;
}

// The selected packages and their target roots, or the files under the
// given paths judged by the package each lies in.
std::optional<Outcome> select(const AuditOptions& options, std::optional<Msrv> msrv, std::vector<Unit>& units,
                              std::vector<FileResult>& files, fs::path& root, bool& follow_modules) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    std::optional<fs::path> manifest;
    if (options.manifest_path) {
        manifest = fs::absolute(*options.manifest_path, ec).lexically_normal();
        if (!fs::is_regular_file(*manifest, ec)) return usage_error("no manifest at " + *options.manifest_path);
    } else {
        manifest = find_manifest(options.paths.empty() ? cwd : fs::path(options.paths[0]));
    }
    std::optional<Workspace> workspace;
    std::string error;
    if (manifest) {
        workspace = load_workspace(*manifest, error);
        // Given paths and --msrv, a manifest that cannot be read leaves only
        // toolgate's own name unknown: the files are checked anyway.
        if (!workspace && (options.paths.empty() || !msrv))
            return usage_error(error + "\n(with PATH and --msrv RELEASE the files are checked all the same)");
        error.clear();
    }
    root = workspace ? workspace->root : cwd;

    follow_modules = options.paths.empty();
    if (!follow_modules) {
        std::vector<fs::path> found;
        for (const std::string& path : options.paths) {
            std::vector<fs::path> under = rust_files(path, error);
            if (!error.empty()) return usage_error(error);
            found.insert(found.end(), under.begin(), under.end());
        }
        std::map<std::string, std::size_t> unit_of;
        for (const fs::path& file : found) {
            fs::path absolute = fs::absolute(file, ec).lexically_normal();
            // The deepest member whose directory holds the file.
            const Package* owner = nullptr;
            if (workspace)
                for (const Package& p : workspace->members)
                    if (is_under(p.manifest_path.parent_path(), absolute) &&
                        (!owner || is_under(owner->manifest_path.parent_path(), p.manifest_path.parent_path())))
                        owner = &p;
            Package package = owner ? *owner : loose_package(cwd);
            auto [it, added] = unit_of.emplace(package.manifest_path.string(), units.size());
            if (added) units.push_back(unit_for(std::move(package), msrv));
            files.push_back(FileResult{file, display_path(file), it->second, 0, true, "", {}});
        }
        return std::nullopt;
    }

    if (!workspace)
        return usage_error("could not find `Cargo.toml` in `" + cwd.string() +
                           "` or any parent directory (or give a PATH to audit)");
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
            return usage_error(options.workspace
                                   ? "package(s) `" + spec + "` not found in workspace `" + root.string() + "`"
                                   : "package ID specification `" + spec + "` did not match any packages");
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
    for (std::size_t i : chosen) {
        units.push_back(unit_for(workspace->members[i], msrv));
        const Package& package = units.back().package;
        for (std::size_t t = 0; t < package.targets.size(); ++t)
            files.push_back(FileResult{package.targets[t].src_path,
                                       display_path(package.targets[t].src_path),
                                       units.size() - 1,
                                       t,
                                       true,
                                       "",
                                       {}});
    }
    return std::nullopt;
}

// Refuses to rewrite files that hold changes git does not have, as `cargo fix` does.
std::optional<Outcome> check_work_tree(const AuditOptions& options, const fs::path& root) {
    if (options.allow_dirty && options.allow_no_vcs) return std::nullopt;
    std::string error, git_err;
    std::optional<ProcessResult> status = run_program(
        {"git", "-C", root.string(), "status", "--porcelain", "--untracked-files=all"}, error, &git_err);
    if (!status || status->status != 0) {
        if (options.allow_no_vcs) return std::nullopt;
        return usage_error("`--fix` found no git work tree at " + root.string() +
                           " to undo its edits with; pass `--allow-no-vcs` to fix anyway");
    }
    if (status->out.empty() || options.allow_dirty) return std::nullopt;
    return usage_error(
        "the work tree has uncommitted changes, which `--fix` would mix with its own; commit or "
        "stash them, or pass `--allow-dirty`:\n" +
        status->out);
}

// Applies the machine-applicable edits of the findings still reported; prints
// what changed. Only files under `root`, the tree whose changes git was asked
// about, are written: a `#[path]` can reach a file elsewhere.
void apply_fixes(std::vector<FileResult>& files, const std::vector<std::vector<bool>>& reported, const fs::path& root,
                 Outcome& outcome) {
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
        std::error_code ec;
        if (!is_under(fs::absolute(root, ec).lexically_normal(), fs::absolute(r.path, ec).lexically_normal())) {
            outcome.err += "warning: not fixing " + r.display_path + ": it lies outside " + root.string() + "\n";
            continue;
        }
        std::sort(edits.begin(), edits.end(),
                  [](const Edit& a, const Edit& b) { return a.range.begin > b.range.begin; });
        std::string text = r.text;
        std::size_t limit = text.size();
        for (const Edit& edit : edits) {
            if (edit.range.end > limit) continue;  // overlaps an edit already made
            text.replace(edit.range.begin, edit.range.end - edit.range.begin, edit.replacement);
            limit = edit.range.begin;
        }
        std::ofstream out(r.path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            outcome.err += "error: cannot write " + r.display_path + "\n";
            outcome.status = kExitUsage;
            continue;
        }
        outcome.err += "       Fixed " + r.display_path + " (" + std::to_string(fixes) +
                       (fixes == 1 ? " fix" : " fixes") + ")\n";
    }
}

}  // namespace

Outcome run_audit(const AuditOptions& options, bool color) {
    std::optional<Msrv> msrv;
    if (options.msrv) {
        msrv = parse_msrv(*options.msrv);
        if (!msrv) return usage_error("`--msrv " + *options.msrv + "` is not a release number like 1.70");
    }
    std::vector<Unit> units;
    std::vector<FileResult> files;
    fs::path root;
    bool follow_modules = true;
    if (std::optional<Outcome> failed = select(options, msrv, units, files, root, follow_modules)) return *failed;
    if (options.fix)
        if (std::optional<Outcome> refused = check_work_tree(options, root)) return *refused;

    Audit(units, files).run(follow_modules);

    // Excluded files, by their path under the workspace root or as shown.
    if (!options.excludes.empty())
        files.erase(
            std::remove_if(
                files.begin(), files.end(),
                [&](const FileResult& r) {
                    std::error_code ec;
                    std::string under = slashed(fs::absolute(r.path, ec).lexically_normal().lexically_proximate(root));
                    return std::any_of(options.excludes.begin(), options.excludes.end(), [&](const std::string& g) {
                        return glob_excludes(g, under) || glob_excludes(g, slashed(r.display_path));
                    });
                }),
            files.end());
    std::stable_sort(files.begin(), files.end(), [](const FileResult& a, const FileResult& b) {
        return a.unit != b.unit ? a.unit < b.unit : a.display_path < b.display_path;
    });

    Outcome outcome;
    ReportStyle style{options.format, options.json, color};
    std::vector<std::vector<bool>> reported(files.size());
    bool failed = false;
    std::vector<bool> noted(std::size(kLints), false);
    // The level of a finding's lint, and the note that names where it comes
    // from on its first report; nothing when it is allowed.
    auto level = [&](const Finding& f, std::vector<std::string>& notes) -> std::optional<Severity> {
        if (!f.lint) return Severity::Error;
        std::string origin;
        Level level = level_of(*f.lint, options, origin);
        if (level == Level::Allow) return std::nullopt;
        std::size_t index = static_cast<std::size_t>(*f.lint);
        if (!noted[index]) notes.push_back("note: " + origin);
        noted[index] = true;
        return level == Level::Deny ? Severity::Error : Severity::Warning;
    };
    auto count = [&](Unit& unit, Severity severity) {
        (severity == Severity::Error ? unit.errors : unit.warnings)++;
        failed = failed || severity == Severity::Error;
    };
    // Lints named on the command line that do not exist, for each package as
    // the compiler warns of them for each crate.
    if (!options.fix)
        for (Unit& unit : units) {
            for (const UnknownLint& unknown : options.unknown_lints) {
                Finding f{Lint::UnknownLints, "unknown lint: `" + unknown.name + "`", "", "", Range{0, 0}, "", {}};
                if (std::optional<std::string> similar = similar_lint(unknown.name))
                    f.notes.push_back("help: did you mean: `" + *similar + "`");
                std::vector<std::string> notes{"note: requested on the command line with `" + unknown.flag + " " +
                                               unknown.name + "`"};
                std::optional<Severity> severity = level(f, notes);
                if (!severity) continue;
                count(unit, *severity);
                report_finding(outcome, style, unit.package,
                               unit.package.targets.empty() ? Target{} : unit.package.targets[0], *severity, f, nullptr,
                               notes);
            }
        }
    for (std::size_t i = 0; i < files.size(); ++i) {
        FileResult& r = files[i];
        Unit& unit = units[r.unit];
        ++unit.files;
        if (r.findings.empty()) continue;
        SourceFile source(r.display_path, r.text);
        for (const Finding& f : r.findings) {
            std::vector<std::string> notes;
            bool allowed = f.lint && allowed_by_comment(source, source.position(f.range.begin).line, *f.lint);
            std::optional<Severity> severity = allowed ? std::nullopt : level(f, notes);
            reported[i].push_back(severity.has_value());
            if (!severity) continue;
            count(unit, *severity);
            if (!options.fix)
                report_finding(outcome, style, unit.package, unit.package.targets[r.target], *severity, f, &source,
                               notes);
        }
    }

    if (options.fix) {
        apply_fixes(files, reported, root, outcome);
        if (outcome.status != 0) return outcome;
        // What is left, reported as a plain audit would.
        AuditOptions again = options;
        again.fix = false;
        Outcome rest = run_audit(again, color);
        rest.err = outcome.err + rest.err;
        return rest;
    }
    if (options.format == MessageFormat::Json) append_build_finished(outcome.out, !failed);
    if (reports_summary(style)) {
        for (const Unit& unit : units)
            outcome.err += "audit: `" + unit.package.name + "`: " + std::to_string(unit.files) +
                           (unit.files == 1 ? " file, " : " files, ") + std::to_string(unit.errors) +
                           (unit.errors == 1 ? " error, " : " errors, ") + std::to_string(unit.warnings) +
                           (unit.warnings == 1 ? " warning" : " warnings") + " (" + unit.msrv_origin + ")\n";
    }
    outcome.status = failed ? kExitFound : kExitOk;
    return outcome;
}

}  // namespace toolgate::cli
