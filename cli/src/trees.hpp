// Reading one level of token trees by index, as the finders of uses and of
// imports do: names as paths resolve them, punctuation, and every sequence
// of trees in a stream.
#ifndef TOOLGATE_CLI_TREES_HPP
#define TOOLGATE_CLI_TREES_HPP

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lexed.hpp"

namespace toolgate::cli {

using Trees = std::vector<TokenTree>;

// An identifier's name as paths resolve it: `r#since` names `since`.
inline std::string ident_name(const TokenTree& tree) {
    Str text = tree.ident()->text();
    std::string name(text.data(), text.size());
    if (name.compare(0, 2, "r#") == 0) name.erase(0, 2);
    return name;
}

inline bool is_ident(const Trees& t, std::size_t i) {
    return i < t.size() && t[i].ident();
}

// t[i] is an identifier naming `word`. Compared in place: this runs for many
// tokens.
inline bool is_word(const Trees& t, std::size_t i, const char* word) {
    if (!is_ident(t, i)) return false;
    Str text = t[i].ident()->text();
    std::string_view name(text.data(), text.size());
    if (name.compare(0, 2, "r#") == 0) name.remove_prefix(2);
    return name == word;
}

inline bool is_punct(const Trees& t, std::size_t i, char32_t ch) {
    return i < t.size() && t[i].is_punct(ch);
}

// `::` at i.
inline bool is_path_sep(const Trees& t, std::size_t i) {
    return is_punct(t, i, ':') && t[i].punct()->spacing() == Spacing::Joint && is_punct(t, i + 1, ':');
}

enum class Groups { All, Braces };

// Calls `visit` with the trees of `stream` and of every group inside it, or
// only of the braced ones, where items such as `use` stand, with an explicit
// stack: groups nest as deep as the lexer allows.
template <class Visit>
void for_each_sequence(const TokenStream& stream, Groups groups, Visit visit) {
    std::vector<Trees> pending;
    pending.push_back(trees_of(stream));
    while (!pending.empty()) {
        Trees trees = std::move(pending.back());
        pending.pop_back();
        visit(trees);
        for (const TokenTree& tree : trees)
            if (const Group* group = tree.group())
                if (groups == Groups::All || group->delimiter() == Delimiter::Brace)
                    pending.push_back(trees_of(group->stream()));
    }
}

}  // namespace toolgate::cli

#endif
