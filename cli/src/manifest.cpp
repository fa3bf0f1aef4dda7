/*
 * Finds and reads Cargo manifests for two facts: the minimum supported Rust release and the names
 * under which the toolgate crate is imported. The TOML reader flattens a document into a sorted
 * map from dotted key path to text, and the later steps only look up or scan those keys. A version
 * inherited from a workspace is resolved by climbing the parent directories and loading each
 * manifest found there. Errors travel as a string set by the failing step, next to an empty
 * optional.
 */
#include "manifest.hpp"

#include <fstream>
#include <sstream>

namespace toolgate::cli {
namespace {

// Accepts decimal digits alone, without sign or spaces; leading zeros pass, so `070` is 70. `out`
// is written only on success.
bool parse_u16(std::string_view digits, std::uint16_t& out) {
    // Five digits reach at most 99999, so `value` cannot overflow before the range check.
    if (digits.empty() || digits.size() > 5) return false;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return false;
    out = static_cast<std::uint16_t>(value);
    return true;
}

// A reader for the part of TOML that manifests use.
class TomlReader {
public:
    // The reader keeps a view of the text and a reference to the map, so both must outlive it.
    TomlReader(std::string_view text, TomlValues& values) : text_(text), values_(values) {}

    // Each pass handles one table header or one `key = value` pair. `table` holds the current
    // header's path and is empty until the first header, so earlier keys stay unprefixed.
    bool run(std::string& error) {
        std::string table;
        // The comma operator skips blank lines first, so the end test sees the position after
        // them.
        while (skip_blank_lines(), pos_ < text_.size()) {
            if (peek() == '[') {
                bool array = text_.substr(pos_, 2) == "[[";
                pos_ += array ? 2 : 1;
                if (!key_path(table)) return fail(error, "expected a table name");
                skip_spaces();
                if (!consume(array ? "]]" : "]")) return fail(error, "expected `]`");
                // The header itself becomes a key, so a table with no entries, such as a bare
                // `[workspace]`, can still be found. `emplace` keeps a value already stored under
                // that path. Repeated `[[name]]` tables share one path, where later values replace
                // earlier ones.
                values_.emplace(table, "");
            } else {
                std::string key;
                if (!key_path(key)) return fail(error, "expected a key");
                skip_spaces();
                if (!consume("=")) return fail(error, "expected `=`");
                // Under `[package]`, the key `rust-version` is stored as `package.rust-version`.
                if (!value(table.empty() ? key : table + "." + key, error)) return false;
            }
            skip_spaces();
            if (pos_ < text_.size() && peek() == '#') skip_to_line_end();
            if (pos_ < text_.size() && peek() != '\n' && peek() != '\r')
                return fail(error, "expected the end of the line");
        }
        return true;
    }

private:
    char peek() const { return text_[pos_]; }
    bool consume(std::string_view s) {
        // `substr` shortens at the end of the text, so a token cut off there does not match.
        // Nothing is consumed on a mismatch, which lets callers try one token after another.
        if (text_.substr(pos_, s.size()) != s) return false;
        pos_ += s.size();
        return true;
    }
    void skip_spaces() {
        while (pos_ < text_.size() && (peek() == ' ' || peek() == '\t')) ++pos_;
    }
    void skip_to_line_end() {
        while (pos_ < text_.size() && peek() != '\n') ++pos_;
    }
    // Spaces, comments and line breaks, also inside inline tables and arrays.
    void skip_blank_lines() {
        for (;;) {
            skip_spaces();
            if (pos_ >= text_.size()) return;
            if (peek() == '#')
                skip_to_line_end();
            else if (peek() == '\n' || peek() == '\r')
                ++pos_;
            else
                return;
        }
    }
    bool fail(std::string& error, const char* what) {
        std::size_t line = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) line += text_[i] == '\n';
        error = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    static bool bare_key_char(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    }

    // a.b."c.d" into `out` as `a.b."c.d"`.
    bool key_path(std::string& out) {
        out.clear();
        for (;;) {
            skip_spaces();
            std::string segment;
            if (pos_ < text_.size() && (peek() == '"' || peek() == '\'')) {
                // This message is dropped, because the callers report their own when a key path
                // fails.
                std::string error;
                if (!string_value(segment, error)) return false;
            } else {
                while (pos_ < text_.size() && bare_key_char(peek())) segment.push_back(text_[pos_++]);
                // Rejects a missing segment, as in `a..b` or a line that starts with `=`.
                if (segment.empty()) return false;
            }
            if (!out.empty()) out.push_back('.');
            // Only a segment that contains a dot gets quotes, which is what lets `split_key` tell
            // it from a path of several segments. Any other quoted key is stored bare, so `"name"`
            // and `name` share one entry.
            out += segment.find('.') == std::string::npos ? segment : "\"" + segment + "\"";
            skip_spaces();
            if (pos_ >= text_.size() || peek() != '.') return true;
            ++pos_;
        }
    }

    bool string_value(std::string& out, std::string& error) {
        char quote = peek();
        // An empty string `""` followed by a line break is not three quotes, so it takes the
        // single-quote path and closes at once.
        bool multiline = text_.substr(pos_, 3) == std::string(3, quote);
        pos_ += multiline ? 3 : 1;
        for (;;) {
            if (pos_ >= text_.size()) return fail(error, "unterminated string");
            char c = text_[pos_];
            if (multiline ? text_.substr(pos_, 3) == std::string(3, quote) : c == quote) {
                pos_ += multiline ? 3 : 1;
                return true;
            }
            if (!multiline && c == '\n') return fail(error, "unterminated string");
            ++pos_;
            // Backslashes are special only between double quotes. The character after one is
            // consumed here, so `\"` does not close the string. Escapes not listed keep their
            // backslash and are stored as written.
            if (c == '\\' && quote == '"' && pos_ < text_.size()) {
                char e = text_[pos_++];
                switch (e) {
                    case 'n': out.push_back('\n'); break;
                    case 't': out.push_back('\t'); break;
                    case 'r': out.push_back('\r'); break;
                    case '"':
                    case '\\': out.push_back(e); break;
                    default: out.push_back('\\'); out.push_back(e);
                }
                continue;
            }
            out.push_back(c);
        }
    }

    // Stores the value under `key` and stops just after it, leaving the rest of the line to the
    // caller. Strings lose their quotes, while numbers, booleans and other bare values are kept as
    // raw text. A repeated key takes the last value.
    bool value(const std::string& key, std::string& error) {
        skip_spaces();
        if (pos_ >= text_.size()) return fail(error, "expected a value");
        char c = peek();
        if (c == '"' || c == '\'') {
            std::string s;
            if (!string_value(s, error)) return false;
            values_[key] = std::move(s);
            return true;
        }
        // An inline table is flattened like a header: `rust-version = { workspace = true }` under
        // `[package]` becomes `package.rust-version.workspace` with the text `true`. The table
        // gets no entry of its own, so an empty one leaves no trace.
        if (c == '{') {
            ++pos_;
            for (;;) {
                skip_blank_lines();
                if (consume("}")) return true;
                std::string inner;
                if (!key_path(inner)) return fail(error, "expected a key");
                skip_spaces();
                if (!consume("=")) return fail(error, "expected `=`");
                if (!value(key + "." + inner, error)) return false;
                skip_blank_lines();
                // The result is ignored, so a trailing comma before `}` is accepted. At the end of
                // the text, the next pass fails in `key_path`, which ends the loop.
                consume(",");
            }
        }
        // Arrays add nothing to the map; they are only stepped over.
        if (c == '[') return skip_array(error);
        std::size_t start = pos_;
        // Stopping at `,` and `}` lets a bare value end inside an inline table, and stopping at
        // `#` keeps a comment out of it.
        while (pos_ < text_.size() && peek() != '\n' && peek() != '\r' && peek() != ',' && peek() != '}' &&
               peek() != ']' && peek() != '#')
            ++pos_;
        std::string_view raw = text_.substr(start, pos_ - start);
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
        if (raw.empty()) return fail(error, "expected a value");
        values_[key] = std::string(raw);
        return true;
    }

    bool skip_array(std::string& error) {
        ++pos_;
        for (;;) {
            skip_blank_lines();
            if (pos_ >= text_.size()) return fail(error, "unterminated array");
            if (consume("]")) return true;
            char c = peek();
            // Strings are read as a whole, so a `]` or `#` inside one does not count as the end of
            // the array or a comment.
            if (c == '"' || c == '\'') {
                std::string ignored;
                if (!string_value(ignored, error)) return false;
            } else if (c == '[') {
                if (!skip_array(error)) return false;
            } else if (c == '{') {
                std::size_t depth = 0;
                do {
                    depth += peek() == '{';
                    depth -= peek() == '}';
                    ++pos_;
                } while (pos_ < text_.size() && depth != 0);
            } else {
                ++pos_;
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    TomlValues& values_;
};

// The dotted path split into its segments, quotes removed.
std::vector<std::string> split_key(const std::string& key) {
    // Starts with one empty segment for characters to go into; each dot outside quotes opens
    // another. `a."b.c".d` gives `a`, `b.c` and `d`.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char c : key) {
        if (c == '"')
            quoted = !quoted;
        else if (c == '.' && !quoted)
            out.emplace_back();
        else
            out.back().push_back(c);
    }
    return out;
}

std::optional<TomlValues> load(const std::filesystem::path& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path.string();
        return std::nullopt;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    std::string why;
    auto values = parse_toml(text, why);
    if (!values) error = path.string() + ": " + why;
    return values;
}

bool is_workspace_root(const TomlValues& values) {
    // The search lands on `workspace` itself when a `[workspace]` header stored it, otherwise on
    // the first key sorted after it, such as `workspace.package`. Checking the tenth character
    // keeps out a name like `workspaces`.
    auto it = values.lower_bound("workspace");
    return it != values.end() && it->first.compare(0, 9, "workspace") == 0 &&
           (it->first.size() == 9 || it->first[9] == '.');
}

}  // namespace

// `1.70` gives minor 70 and patch 0, and `1` alone gives 0 and 0. A trailing dot fails, because
// the empty part after it is no number.
std::optional<Msrv> parse_msrv(std::string_view text) {
    std::uint16_t parts[3] = {0, 0, 0};
    std::size_t count = 0;
    while (count < 3) {
        std::size_t dot = text.find('.');
        if (!parse_u16(text.substr(0, dot), parts[count++])) return std::nullopt;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
        if (count == 3) return std::nullopt;
    }
    // `Msrv` is built from minor and patch alone, so a major version other than 1 could not be
    // represented.
    if (parts[0] != 1) return std::nullopt;
    return Msrv{parts[1], parts[2]};
}

std::string display_msrv(Msrv msrv) {
    return "1." + std::to_string(msrv.minor) + "." + std::to_string(msrv.patch);
}

std::optional<TomlValues> parse_toml(std::string_view text, std::string& error) {
    TomlValues values;
    if (!TomlReader(text, values).run(error)) return std::nullopt;
    return values;
}

std::optional<std::filesystem::path> find_manifest(const std::filesystem::path& start) {
    std::error_code ec;
    // Made absolute, because a relative path would run out of parents before reaching the
    // filesystem root.
    std::filesystem::path dir = std::filesystem::absolute(start, ec);
    if (ec) return std::nullopt;
    // A path that is not a directory, such as a source file, starts the search in the directory
    // that holds it.
    if (!std::filesystem::is_directory(dir, ec)) dir = dir.parent_path();
    for (;;) {
        std::filesystem::path candidate = dir / "Cargo.toml";
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
        // The filesystem root is its own parent, which ends the climb.
        if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
        dir = dir.parent_path();
    }
}

bool declares_package(const std::filesystem::path& path) {
    std::string error;
    std::optional<TomlValues> values = load(path, error);
    // A manifest that cannot be read or parsed counts as declaring a package. The reason is
    // dropped here; `read_manifest` on the same path reports it.
    if (!values) return true;
    auto it = values->lower_bound("package");
    return it != values->end() && it->first.compare(0, 7, "package") == 0 &&
           (it->first.size() == 7 || it->first[7] == '.');
}

std::optional<Manifest> read_manifest(const std::filesystem::path& path, std::string& error) {
    auto values = load(path, error);
    if (!values) return std::nullopt;
    Manifest manifest{path, std::nullopt, {"toolgate"}};

    for (const auto& [key, value] : *values) {
        std::vector<std::string> parts = split_key(key);
        std::size_t n = parts.size();
        // Looks for a renamed dependency: `tg = { package = "toolgate" }` under `[dependencies]`
        // is stored as `dependencies.tg.package`, and `tg` is taken. Counting from the end also
        // covers tables nested under `target`.
        if (n >= 3 && parts[n - 1] == "package" && value == "toolgate" &&
            (parts[n - 3] == "dependencies" || parts[n - 3] == "dev-dependencies" ||
             parts[n - 3] == "build-dependencies")) {
            std::string name = parts[n - 2];
            // Rust code refers to a crate with underscores, so `my-gate` is recorded as `my_gate`.
            for (char& c : name)
                if (c == '-') c = '_';
            manifest.crate_names.push_back(name);
        }
    }

    std::optional<std::string> text;
    // Tracks the file the version text came from, so a bad value is blamed on the workspace root
    // when it was inherited.
    std::filesystem::path from = path;
    if (auto it = values->find("package.rust-version"); it != values->end()) {
        text = it->second;
    } else if (auto inherit = values->find("package.rust-version.workspace");
               inherit != values->end() && inherit->second == "true") {
        // Inherited: the nearest workspace root at or above this manifest.
        std::filesystem::path dir = std::filesystem::absolute(path).parent_path();
        // The search begins in the manifest's own directory, since a package can be its own
        // workspace root.
        for (;;) {
            std::filesystem::path candidate = dir / "Cargo.toml";
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) {
                // A broken manifest on the way up ends the search with its error, because whether
                // it is the root cannot be told.
                auto root = load(candidate, error);
                if (!root) return std::nullopt;
                // Manifests of other packages are passed over. The first root found decides, even
                // when it sets no version.
                if (is_workspace_root(*root)) {
                    auto found = root->find("workspace.package.rust-version");
                    if (found == root->end()) {
                        error = candidate.string() + ": `workspace.package.rust-version` is not set, but " +
                                path.string() + " inherits it";
                        return std::nullopt;
                    }
                    text = found->second;
                    from = candidate;
                    break;
                }
            }
            if (dir.parent_path() == dir) {
                error = path.string() + " inherits `rust-version` from a workspace that is not found";
                return std::nullopt;
            }
            dir = dir.parent_path();
        }
    }
    // Without a `rust-version`, the read still succeeds and `msrv` stays empty.
    if (text) {
        manifest.msrv = parse_msrv(*text);
        if (!manifest.msrv) {
            error = from.string() + ": `rust-version` is \"" + *text + "\", not a release number like 1.70";
            return std::nullopt;
        }
    }
    return manifest;
}

}  // namespace toolgate::cli
