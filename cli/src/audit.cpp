#include "audit.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "check.hpp"
#include "manifest.hpp"
#include "render.hpp"
#include "source.hpp"
#include "walk.hpp"

namespace toolgate::cli {
namespace {

struct FileResult {
    std::filesystem::path path;
    std::string display_path;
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

class Audit {
public:
    Audit(std::vector<std::filesystem::path> files, std::optional<Msrv> msrv, Names crate)
        : msrv_(msrv), crate_(std::move(crate)) {
        std::error_code ec;
        std::filesystem::path cwd = std::filesystem::current_path(ec);
        for (auto& path : files) {
            // Relative to the current directory when under it, else as walked.
            FileResult r;
            std::filesystem::path under = std::filesystem::absolute(path, ec).lexically_normal().lexically_proximate(cwd);
            r.display_path = ec || under.empty() || *under.begin() == ".." ? path.lexically_normal().string()
                                                                           : under.string();
            r.path = std::move(path);
            results_.push_back(std::move(r));
        }
    }

    std::vector<FileResult>& run() {
        // First the names that reach the crate from every file (extern crate
        // aliases, #[macro_use]); then each file that can hold a use.
        std::vector<std::string> words(crate_.crates.begin(), crate_.crates.end());
        std::vector<Names> found(results_.size());
        parallel_for(results_.size(), [&](std::size_t i) {
            FileResult& r = results_[i];
            if (!read_file(r.path.string(), r.text)) {
                r.findings.push_back(Finding{FindingKind::Unreadable, "cannot read this file", "", "", {0, 0}});
                return;
            }
            if (r.text.find("extern") == std::string::npos || !mentions_any(r.text, words)) return;
            native::Host host;
            LexError error;
            if (std::optional<LexedFile> lexed = LexedFile::lex(host, r.text, error))
                collect_crate_names(lexed->tokens(), crate_, found[i]);
        });
        for (const Names& names : found) {
            crate_.crates.insert(names.crates.begin(), names.crates.end());
            crate_.bare.insert(names.bare.begin(), names.bare.end());
        }
        words.assign(crate_.crates.begin(), crate_.crates.end());
        for (const auto& [name, macro] : crate_.bare) words.push_back(name);

        parallel_for(results_.size(), [&](std::size_t i) { audit_file_and_forget(results_[i], words); });
        return results_;
    }

private:
    void audit_file(FileResult& r, const std::vector<std::string>& words) {
        if (!r.findings.empty() || !mentions_any(r.text, words)) return;
        std::size_t bad = invalid_utf8(r.text);
        if (bad != std::string_view::npos) {
            r.findings.push_back(Finding{FindingKind::Unreadable, "this file is not valid UTF-8", "", "", {bad, bad}});
            return;
        }
        native::Host host;
        LexError error;
        std::optional<LexedFile> lexed = LexedFile::lex(host, r.text, error);
        if (!lexed) {
            r.findings.push_back(Finding{FindingKind::Unreadable, "this file does not tokenize: " + error.message,
                                         "", "", {error.offset, error.offset}});
            return;
        }
        Names names = file_names(lexed->tokens(), crate_);
        for (Use& use : find_uses(*lexed, lexed->tokens(), names))
            if (std::optional<Finding> finding = check_use(use, *lexed, r.text, msrv_))
                r.findings.push_back(std::move(*finding));
        std::stable_sort(r.findings.begin(), r.findings.end(),
                         [](const Finding& a, const Finding& b) { return a.range.begin < b.range.begin; });
    }

    // Only the files with findings keep their text, for the excerpts.
    void audit_file_and_forget(FileResult& r, const std::vector<std::string>& words) {
        audit_file(r, words);
        if (r.findings.empty()) std::string().swap(r.text);
    }

    std::optional<Msrv> msrv_;
    Names crate_;
    std::vector<FileResult> results_;
};

void render_text(Outcome& outcome, std::vector<FileResult>& results, const std::string& minimum_note) {
    std::size_t counts[4] = {0, 0, 0, 0};
    for (FileResult& r : results) {
        if (r.findings.empty()) continue;
        SourceFile source(r.display_path, std::move(r.text));
        for (const Finding& f : r.findings) {
            ++counts[static_cast<int>(f.kind)];
            Severity severity =
                f.kind == FindingKind::Malformed || f.kind == FindingKind::Unreadable ? Severity::Error
                                                                                      : Severity::Warning;
            render_diagnostic(outcome.out, severity, f.message, source, f.range.begin, f.range.end);
        }
    }
    outcome.out += "audit: " + std::to_string(results.size()) + (results.size() == 1 ? " file, " : " files, ") +
                   std::to_string(counts[0]) +
                   " malformed, " + std::to_string(counts[1]) + " always true, " + std::to_string(counts[2]) +
                   " always false";
    if (counts[3] != 0) outcome.out += ", " + std::to_string(counts[3]) + " unreadable";
    outcome.out += " (" + minimum_note + ")\n";
}

void render_json(Outcome& outcome, std::vector<FileResult>& results, std::optional<Msrv> msrv) {
    std::string& out = outcome.out;
    out += "{\"msrv\":";
    if (msrv)
        append_json_string(out, display_msrv(*msrv));
    else
        out += "null";
    out += ",\"files\":" + std::to_string(results.size()) + ",\"findings\":[";
    bool first = true;
    for (FileResult& r : results) {
        if (r.findings.empty()) continue;
        SourceFile source(r.display_path, std::move(r.text));
        for (const Finding& f : r.findings) {
            Position begin = source.position(f.range.begin);
            Position end = source.position(f.range.end);
            out += first ? "\n" : ",\n";
            first = false;
            out += "{\"kind\":\"";
            out += kind_name(f.kind);
            out += "\",\"file\":";
            append_json_string(out, r.display_path);
            out += ",\"line\":" + std::to_string(begin.line) + ",\"column\":" + std::to_string(begin.column) +
                   ",\"end_line\":" + std::to_string(end.line) + ",\"end_column\":" + std::to_string(end.column);
            out += ",\"macro\":";
            if (f.macro.empty())
                out += "null";
            else
                append_json_string(out, f.macro);
            out += ",\"selector\":";
            if (f.kind == FindingKind::Unreadable)
                out += "null";
            else
                append_json_string(out, f.selector);
            out += ",\"message\":";
            append_json_string(out, f.message);
            out += "}";
        }
    }
    out += first ? "]}\n" : "\n]}\n";
}

Outcome usage_error(const std::string& message) {
    return Outcome{kExitUsage, "", "toolgate: " + message + "\n"};
}

}  // namespace

Outcome run_audit(const AuditOptions& options) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::optional<fs::path> manifest_path = find_manifest(options.path ? fs::path(*options.path) : fs::current_path(ec));
    fs::path root = options.path ? fs::path(*options.path)
                    : manifest_path ? manifest_path->parent_path().lexically_proximate(fs::current_path(ec))
                                    : fs::path(".");

    std::string error;
    std::vector<fs::path> files = rust_files(root, error);
    if (!error.empty()) return usage_error(error);

    std::optional<Manifest> manifest;
    if (manifest_path) {
        manifest = read_manifest(*manifest_path, error);
        // A manifest that cannot be read matters only for what --msrv does not give.
        if (!manifest && !options.msrv) return usage_error(error + " (or give --msrv RELEASE)");
    }

    std::optional<Msrv> msrv;
    std::string minimum_note;
    if (options.msrv) {
        msrv = parse_msrv(*options.msrv);
        if (!msrv) return usage_error("`--msrv " + *options.msrv + "` is not a release number like 1.70");
        minimum_note = "minimum supported release " + display_msrv(*msrv) + ", from --msrv";
    } else if (manifest && manifest->msrv) {
        msrv = manifest->msrv;
        minimum_note = "minimum supported release " + display_msrv(*msrv) + ", from " +
                       manifest->path.lexically_proximate(fs::current_path(ec)).string();
    } else {
        minimum_note = "no minimum supported release: every compiler counts";
    }

    Names crate;
    crate.crates.insert("toolgate");
    if (manifest) crate.crates.insert(manifest->crate_names.begin(), manifest->crate_names.end());
    Audit audit(std::move(files), msrv, std::move(crate));
    std::vector<FileResult>& results = audit.run();

    Outcome outcome;
    bool found = std::any_of(results.begin(), results.end(), [](const FileResult& r) { return !r.findings.empty(); });
    outcome.status = found ? kExitFound : kExitOk;
    if (options.format == Format::Json)
        render_json(outcome, results, msrv);
    else
        render_text(outcome, results, minimum_note);
    return outcome;
}

}  // namespace toolgate::cli
