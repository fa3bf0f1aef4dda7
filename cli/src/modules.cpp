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

// `cfg_attr` inside `cfg_attr` read for paths; deeper ones are left alone.
constexpr std::size_t kMaxCfgAttrDepth = 16;

// The files an attribute's contents name: `path = "..."`, or inside
// `cfg_attr(predicate, ...)` the paths of any of its attributes. `plain`
// says whether the path applies in every configuration.
void attribute_paths(const Trees& inner, bool plain, std::size_t depth,
                     std::vector<std::pair<std::string, bool>>& out) {
    if (inner.size() == 3 && is_word(inner, 0, "path") && inner[1].is_punct('=') && inner[2].literal()) {
        if (std::optional<std::string> value = string_value(inner[2].literal()->text()))
            out.emplace_back(*value, plain);
        return;
    }
    if (inner.size() != 2 || !is_word(inner, 0, "cfg_attr") || !inner[1].is_group(Delimiter::Parenthesis) ||
        depth == kMaxCfgAttrDepth)
        return;
    Trees list = trees_of(inner[1].group()->stream());
    Trees part;
    bool predicate = true;
    for (std::size_t j = 0; j <= list.size(); ++j) {
        if (j < list.size() && !list[j].is_punct(',')) {
            part.push_back(list[j].clone());
            continue;
        }
        if (!predicate) attribute_paths(part, false, depth + 1, out);
        predicate = false;
        part.clear();
    }
}

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Where a sequence of trees stands: among items (a file, an inline module),
// in the input of a macro called among items, where every group may expand
// to items, or in a block (a function body, an `impl`), where the compiler
// takes a `mod name;` only with a `#[path]`.
enum class Place { Items, MacroInput, Block };

class Scanner {
public:
    // `includes`: the file's text holds `include!`, which is looked for only then.
    Scanner(const LexedFile& lexed, fs::path file_dir, bool includes, DeclaredModules& out)
        : lexed_(lexed), file_dir_(std::move(file_dir)), includes_(includes), out_(out) {}

    // `dir` is where `mod name;` looks for `name.rs`, `path_base` what a
    // `#[path]` is relative to: the file's directory, or inside inline
    // modules `dir`. Groups are read with an explicit stack: they nest as
    // deep as the lexer allows.
    void scan(Trees top, const fs::path& dir, const fs::path& path_base) {
        struct Frame {
            Trees trees;
            std::size_t next;
            fs::path dir, path_base;
            Place place;
        };
        std::vector<Frame> stack;
        stack.push_back(Frame{std::move(top), 0, dir, path_base, Place::Items});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next >= frame.trees.size()) {
                stack.pop_back();
                continue;
            }
            const Trees& t = frame.trees;
            std::size_t i = frame.next++;
            if (is_word(t, i, "mod") && i + 2 < t.size() && t[i + 1].ident()) {
                frame.next = i + 3;
                Str name_text = t[i + 1].ident()->text();
                std::string name(name_text.data(), name_text.size());
                if (name.compare(0, 2, "r#") == 0) name.erase(0, 2);
                std::vector<std::pair<std::string, bool>> paths;
                for (const Trees& inner : outer_attributes(t, i)) attribute_paths(inner, true, 0, paths);
                if (t[i + 2].is_punct(';')) {
                    if (frame.place != Place::Block || !paths.empty())
                        declaration(t, i, name, paths, frame.dir, frame.path_base);
                } else if (t[i + 2].is_group(Delimiter::Brace)) {
                    fs::path inner = !paths.empty() && paths.back().second ? frame.path_base / paths.back().first
                                                                           : frame.dir / name;
                    Place place = frame.place;
                    stack.push_back(Frame{trees_of(t[i + 2].group()->stream()), 0, inner, inner, place});
                }
                continue;
            }
            if (includes_ && is_word(t, i, "include") && is_punct(t, i + 1, '!') && i + 2 < t.size() &&
                t[i + 2].group()) {
                included(t[i + 2]);
                frame.next = i + 3;
                continue;
            }
            const Group* group = t[i].group();
            if (!group) continue;
            bool macro_input = frame.place == Place::Items && i >= 2 && t[i - 1].is_punct('!') && t[i - 2].ident();
            Place place = frame.place == Place::MacroInput || macro_input ? Place::MacroInput : Place::Block;
            if (place == Place::Block && group->delimiter() != Delimiter::Brace) continue;
            fs::path group_dir = frame.dir, group_base = frame.path_base;
            stack.push_back(Frame{trees_of(group->stream()), 0, std::move(group_dir), std::move(group_base), place});
        }
    }

private:
    static bool is_punct(const Trees& t, std::size_t i, char32_t ch) { return i < t.size() && t[i].is_punct(ch); }

    // `include!("file.rs")`, a path relative to this file's directory
    // whatever module it stands in; a path built by a macro is not followed.
    void included(const TokenTree& input) {
        Trees inner = trees_of(input.group()->stream());
        if (inner.size() != 1 || !inner[0].literal()) return;
        std::optional<std::string> value = string_value(inner[0].literal()->text());
        if (!value) return;
        fs::path path = file_dir_ / *value;
        if (is_file(path)) out_.found.push_back(ModuleFile{std::move(path), true});
    }

    // Every file the declaration may load: those its `#[path]`s name, and
    // without one that holds in every configuration, the file its name gives.
    void declaration(const Trees& t, std::size_t at, const std::string& name,
                     const std::vector<std::pair<std::string, bool>>& paths, const fs::path& dir,
                     const fs::path& path_base) {
        std::size_t before = out_.found.size();
        std::vector<fs::path> looked_at;
        bool named_by_path = false;
        for (const auto& [path, plain] : paths) {
            named_by_path = named_by_path || plain;
            looked_at.push_back(path_base / path);
            if (is_file(looked_at.back())) out_.found.push_back(ModuleFile{looked_at.back(), true});
        }
        if (!named_by_path) {
            fs::path beside = dir / (name + ".rs");
            fs::path own = dir / name / "mod.rs";
            if (is_file(beside)) {
                // The compiler rejects the declaration when both exist (E0761).
                if (is_file(own)) out_.ambiguous.push_back(AmbiguousModule{name, range(t[at], t[at + 2]), beside, own});
                out_.found.push_back(ModuleFile{std::move(beside), false});
            } else {
                if (is_file(own)) {
                    out_.found.push_back(ModuleFile{std::move(own), true});
                } else {
                    looked_at.push_back(std::move(beside));
                    looked_at.push_back(std::move(own));
                }
            }
        }
        if (out_.found.size() == before)
            out_.missing.push_back(MissingModule{name, range(t[at], t[at + 2]), std::move(looked_at), named_by_path});
    }

    Range range(const TokenTree& first, const TokenTree& last) const {
        std::optional<Range> begin = lexed_.range(first.span());
        std::optional<Range> end = lexed_.range(last.span());
        return begin && end ? Range{begin->begin, end->end} : Range{0, 0};
    }

    const LexedFile& lexed_;
    fs::path file_dir_;
    bool includes_;
    DeclaredModules& out_;
};

}  // namespace

DeclaredModules declared_modules(const LexedFile& lexed, const TokenStream& tokens, const ModuleFile& file,
                                 bool includes) {
    fs::path beside = file.path.parent_path();
    fs::path dir = file.owns_directory ? beside : beside / file.path.stem();
    DeclaredModules out;
    Scanner(lexed, beside, includes, out).scan(trees_of(tokens), dir, beside);
    return out;
}

}  // namespace toolgate::cli
