#include "modules.hpp"

#include <optional>
#include <string>

namespace toolgate::cli {
namespace {

namespace fs = std::filesystem;
using Trees = std::vector<TokenTree>;

bool is_word(const Trees& t, std::size_t i, const char* word) {
    if (i >= t.size() || !t[i].ident()) return false;
    Str text = t[i].ident()->text();
    return std::string_view(text.data(), text.size()) == word;
}

// The value of a plain or raw string literal's source text.
std::optional<std::string> string_value(Str text) {
    std::string s(text.data(), text.size());
    if (s.size() >= 2 && s[0] == 'r') {
        std::size_t hashes = s.find('"') - 1;
        if (s.size() < 3 + 2 * hashes) return std::nullopt;
        return s.substr(hashes + 2, s.size() - 2 * hashes - 3);
    }
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] == '\\' && i + 2 < s.size()) ++i;
        out.push_back(s[i]);
    }
    return out;
}

// `#[path = "..."]` among the outer attributes before t[i] (visibility
// between them allowed).
std::optional<std::string> path_attribute(const Trees& t, std::size_t i) {
    for (const Trees& inner : outer_attributes(t, i))
        if (inner.size() == 3 && is_word(inner, 0, "path") && inner[1].is_punct('=') && inner[2].literal())
            return string_value(inner[2].literal()->text());
    return std::nullopt;
}

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// `dir` is where `mod name;` looks for `name.rs`, `path_base` what a
// `#[path]` is relative to: the file's directory, or inside inline modules
// `dir`.
void scan(const Trees& t, const fs::path& dir, const fs::path& path_base, std::vector<ModuleFile>& out) {
    for (std::size_t i = 0; i + 2 < t.size(); ++i) {
        if (!is_word(t, i, "mod") || !t[i + 1].ident()) {
            if (const Group* group = t[i].group(); group && group->delimiter() == Delimiter::Brace)
                scan(trees_of(group->stream()), dir, path_base, out);
            continue;
        }
        Str name_text = t[i + 1].ident()->text();
        std::string name(name_text.data(), name_text.size());
        if (name.compare(0, 2, "r#") == 0) name.erase(0, 2);
        std::optional<std::string> path = path_attribute(t, i);
        if (t[i + 2].is_punct(';')) {
            if (path) {
                if (is_file(path_base / *path)) out.push_back(ModuleFile{path_base / *path, true});
            } else if (is_file(dir / (name + ".rs"))) {
                out.push_back(ModuleFile{dir / (name + ".rs"), false});
            } else if (is_file(dir / name / "mod.rs")) {
                out.push_back(ModuleFile{dir / name / "mod.rs", true});
            }
        } else if (t[i + 2].is_group(Delimiter::Brace)) {
            fs::path inner = path ? path_base / *path : dir / name;
            scan(trees_of(t[i + 2].group()->stream()), inner, inner, out);
        }
        i += 2;
    }
}

}  // namespace

std::vector<ModuleFile> declared_modules(const TokenStream& tokens, const ModuleFile& file) {
    fs::path beside = file.path.parent_path();
    fs::path dir = file.owns_directory ? beside : beside / file.path.stem();
    std::vector<ModuleFile> out;
    scan(trees_of(tokens), dir, beside, out);
    return out;
}

}  // namespace toolgate::cli
