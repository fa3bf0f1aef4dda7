#include "imports.hpp"

#include <algorithm>
#include <optional>

#include "gates.hpp"
#include "source.hpp"
#include "trees.hpp"

namespace toolgate::cli {
namespace {

// Lists in lists deeper than any written by hand.
constexpr std::size_t kMaxListDepth = 32;

// One use tree: a path, `*`, an alias, or a braced list of trees.
struct UseTree {
    Range range{};
    std::optional<Range> comma;      // the `,` after it in a list
    std::vector<std::string> binds;  // the names it binds to the macros, or to the crate (`toolgate as tg`)
    bool glob = false;               // `*`: bound names may go unused as long as one was used
    bool starts_with_self = false;   // `self`, `self as x`: a list of it keeps its braces
    std::optional<Range> list;       // `{...}`
    std::vector<UseTree> children;
};

// Reads the private `use` items of a file.
class UseReader {
public:
    UseReader(const LexedFile& lexed, const std::set<std::string>& crates) : lexed_(lexed), crates_(crates) {}

    // The tree of the item at t[at] (`use`), and the bytes the whole item
    // takes, its outer attributes included; nothing for an item with a
    // visibility or without its `;`.
    std::optional<std::pair<UseTree, Range>> item(const Trees& t, std::size_t at) {
        if (at > 0 && (is_word(t, at - 1, "pub") ||
                       (at > 1 && t[at - 1].is_group(Delimiter::Parenthesis) && is_word(t, at - 2, "pub"))))
            return std::nullopt;
        std::size_t end = at + 1;
        while (end < t.size() && !t[end].is_punct(';')) ++end;
        if (end == t.size() || end == at + 1) return std::nullopt;
        std::size_t first = at;
        while (first >= 2 && t[first - 1].is_group(Delimiter::Bracket) && t[first - 2].is_punct('#')) first -= 2;
        Range whole{range(t[first]).begin, range(t[end]).end};
        return std::make_pair(tree(t, at + 1, end, {}), whole);
    }

private:
    Range range(const TokenTree& tree) const { return lexed_.range(tree.span()).value_or(Range{0, 0}); }

    // The tree in t[begin, end) under the path `prefix`, at `depth` lists
    // deep; deeper lists are kept whole, which bounds the recursion here
    // and in what reads the tree.
    UseTree tree(const Trees& t, std::size_t begin, std::size_t end, std::vector<std::string> prefix,
                 std::size_t depth = 0) {
        UseTree out;
        out.range = Range{range(t[begin]).begin, range(t[end - 1]).end};
        out.starts_with_self = is_word(t, begin, "self");
        if (depth == kMaxListDepth) return out;
        std::size_t i = begin;
        if (is_path_sep(t, i)) i += 2;
        for (;;) {
            if (i < end && t[i].is_punct('*')) {
                if (prefix.size() == 1 && crates_.count(prefix[0])) out.binds = glob_imported_names();
                out.glob = true;
                return out;
            }
            if (i < end && t[i].is_group(Delimiter::Brace)) {
                out.list = range(t[i]);
                Trees inner = trees_of(t[i].group()->stream());
                for (std::size_t from = 0; from < inner.size();) {
                    std::size_t to = from;
                    while (to < inner.size() && !inner[to].is_punct(',')) ++to;
                    if (to > from) {
                        out.children.push_back(tree(inner, from, to, prefix, depth + 1));
                        if (to < inner.size()) out.children.back().comma = range(inner[to]);
                    }
                    from = to + 1;
                }
                return out;
            }
            if (!is_ident(t, i) || i >= end) break;
            prefix.push_back(ident_name(t[i++]));
            if (!is_path_sep(t, i)) break;
            i += 2;
        }
        std::string alias;
        if (is_word(t, i, "as") && is_ident(t, i + 1) && i + 1 < end) alias = ident_name(t[i + 1]);
        const std::vector<std::string>& macros = macro_names();
        if (prefix.empty() || !crates_.count(prefix[0]) || alias == "_") return out;
        bool crate_itself = prefix.size() == 1 || (prefix.size() == 2 && prefix[1] == "self");
        if (crate_itself && !alias.empty())  // `use toolgate as tg;`, `use toolgate::{self as tg};`
            out.binds.push_back(alias);
        else if (prefix.size() == 2 && std::find(macros.begin(), macros.end(), prefix[1]) != macros.end())
            out.binds.push_back(alias.empty() ? prefix[1] : alias);
        return out;
    }

    const LexedFile& lexed_;
    const std::set<std::string>& crates_;
};

// Whether removing the unused names leaves nothing of `tree`: each name it
// binds was used and is no more; a glob's, none is used any more and one was.
bool goes(const UseTree& tree, const Unused& unused) {
    if (tree.list)
        return !tree.children.empty() && std::all_of(tree.children.begin(), tree.children.end(),
                                                     [&](const UseTree& c) { return goes(c, unused); });
    const std::vector<std::string>& names = tree.binds;
    auto idle = [&](const std::string& n) { return unused.after.count(n) > 0; };
    auto used = [&](const std::string& n) { return unused.before.count(n) > 0; };
    if (names.empty() || !std::all_of(names.begin(), names.end(), idle)) return false;
    return tree.glob ? std::any_of(names.begin(), names.end(), used) : std::all_of(names.begin(), names.end(), used);
}

// The edits inside `tree` (which stays) that remove its children that go.
void list_edits(const UseTree& tree, const Unused& unused, std::vector<Edit>& out) {
    if (!tree.list) return;
    const std::vector<UseTree>& c = tree.children;
    std::vector<std::size_t> kept;
    for (std::size_t j = 0; j < c.size(); ++j)
        if (!goes(c[j], unused)) kept.push_back(j);
    if (kept.size() == c.size()) {
        for (const UseTree& child : c) list_edits(child, unused, out);
        return;
    }
    if (kept.size() == 1 && !c[kept[0]].starts_with_self) {
        // `a::{b, c}` without b is `a::c`.
        const UseTree& only = c[kept[0]];
        out.push_back(Edit{Range{tree.list->begin, only.range.begin}, ""});
        out.push_back(Edit{Range{only.range.end, tree.list->end}, ""});
        list_edits(only, unused, out);
        return;
    }
    // Each run of children that go, with the comma between it and its neighbours.
    for (std::size_t p = 0; p < c.size();) {
        if (!goes(c[p], unused)) {
            list_edits(c[p], unused, out);
            ++p;
            continue;
        }
        std::size_t q = p;
        while (q + 1 < c.size() && goes(c[q + 1], unused)) ++q;
        if (q + 1 < c.size())
            out.push_back(Edit{Range{c[p].range.begin, c[q + 1].range.begin}, ""});
        else if (c[q].comma)  // a trailing comma stays after the last one kept
            out.push_back(Edit{Range{c[p - 1].comma->end, c[q].comma->end}, ""});
        else
            out.push_back(Edit{Range{c[p - 1].range.end, c[q].range.end}, ""});
        p = q + 1;
    }
}

void collect_names(const UseTree& tree, std::set<std::string>& out) {
    out.insert(tree.binds.begin(), tree.binds.end());
    for (const UseTree& child : tree.children) collect_names(child, out);
}

// Whether `use` at t[i] starts a path into the crate.
bool imports_from_crate(const Trees& t, std::size_t i, const std::set<std::string>& crates) {
    std::size_t k = i + 1;
    if (is_path_sep(t, k)) k += 2;
    return is_ident(t, k) && crates.count(ident_name(t[k]));
}

}  // namespace

std::set<std::string> imported_macro_names(const LexedFile& lexed, const TokenStream& tokens,
                                           const std::set<std::string>& crates) {
    std::set<std::string> names;
    UseReader reader(lexed, crates);
    for_each_sequence(tokens, Groups::Braces, [&](const Trees& t) {
        for (std::size_t i = 0; i < t.size(); ++i)
            if (is_word(t, i, "use") && imports_from_crate(t, i, crates))
                if (auto item = reader.item(t, i)) collect_names(item->first, names);
    });
    return names;
}

References references(const TokenStream& tokens, const std::string& name, const std::set<std::string>& crates) {
    References found;
    // Every sequence of trees but those of the crate's own `use` items. The
    // words of a predicate or a selector (`cfg(any(..))`, `cfg_attr(all(..),
    // ..)`'s first part, `since(all(..))`) name no import: `any` there is not
    // the macro.
    struct Pending {
        Trees trees;
        bool predicate;  // the words up to the first comma are, or all when not `cfg_attr`'s
        bool cfg_attr;
    };
    std::vector<Pending> pending;
    pending.push_back(Pending{trees_of(tokens), false, false});
    const std::vector<std::string>& macros = macro_names();
    // The group at t[i] follows `cfg`, `cfg!`, a macro's name or `name!`.
    auto starts_predicate = [&](const Trees& t, std::size_t i) {
        std::size_t k = i > 0 && t[i - 1].is_punct('!') ? i - 1 : i;
        return k > 0 && is_ident(t, k - 1) &&
               (is_word(t, k - 1, "cfg") ||
                std::find(macros.begin(), macros.end(), ident_name(t[k - 1])) != macros.end());
    };
    while (!pending.empty()) {
        Pending at = std::move(pending.back());
        pending.pop_back();
        const Trees& t = at.trees;
        bool predicate = at.predicate;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (at.cfg_attr && t[i].is_punct(',')) predicate = false;
            if (is_word(t, i, "use") && imports_from_crate(t, i, crates)) {
                while (i + 1 < t.size() && !t[i].is_punct(';')) ++i;
                continue;
            }
            if (const Group* group = t[i].group()) {
                bool cfg_attr = i > 0 && is_word(t, i - 1, "cfg_attr");
                pending.push_back(
                    Pending{trees_of(group->stream()), predicate || cfg_attr || starts_predicate(t, i), cfg_attr});
            }
            if (predicate || !is_word(t, i, name.c_str())) continue;
            if (i > 0 && (t[i - 1].is_punct('.') || t[i - 1].is_punct('$'))) continue;
            std::size_t first = i;
            while (first >= 3 && is_path_sep(t, first - 2) && is_ident(t, first - 3)) first -= 3;
            if (first == i && !(i >= 2 && is_path_sep(t, i - 2)))
                ++found.bare;
            else if (first == i || !crates.count(ident_name(t[first])))
                ++found.by_path;
        }
    }
    return found;
}

ImportRemoval import_removals(const LexedFile& lexed, const TokenStream& tokens, std::string_view text,
                              const std::set<std::string>& crates, const Unused& unused) {
    ImportRemoval out;
    UseReader reader(lexed, crates);
    for_each_sequence(tokens, Groups::Braces, [&](const Trees& t) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (!is_word(t, i, "use") || !imports_from_crate(t, i, crates)) continue;
            std::optional<std::pair<UseTree, Range>> item = reader.item(t, i);
            if (!item) continue;
            std::size_t before = out.edits.size();
            if (goes(item->first, unused))
                out.edits.push_back(Edit{removal(text, item->second), ""});
            else
                list_edits(item->first, unused, out.edits);
            out.items += out.edits.size() > before;
        }
    });
    return out;
}

}  // namespace toolgate::cli
