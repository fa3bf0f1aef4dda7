#include "gates.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "selectors/expr.hpp"
#include "toolgate/toolgate.h"
#include "trees.hpp"

namespace toolgate::cli {

const std::vector<std::string>& macro_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < tg_macro_count; ++i) out.emplace_back(tg_macros[i].name.ptr, tg_macros[i].name.len);
        return out;
    }();
    return names;
}

MacroForm macro_form(const std::string& name) {
    for (std::size_t i = 0; i < tg_macro_count; ++i) {
        if (std::string_view(tg_macros[i].name.ptr, tg_macros[i].name.len) != name) continue;
        if (tg_macros[i].kind == TG_FUNCTION_MACRO) return MacroForm::Cfg;
        for (const expr::Keyword& keyword : expr::KEYWORDS)
            if (std::string_view(keyword.text.data(), keyword.text.size()) == name) return MacroForm::Selector;
        return MacroForm::Attr;
    }
    return MacroForm::Selector;  // not a macro: read as the selector of its name, which reports it
}

const std::vector<std::string>& glob_imported_names() {
    static const char* const kPreludeMacros[] = {"cfg"};
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const std::string& name : macro_names())
            if (std::find(std::begin(kPreludeMacros), std::end(kPreludeMacros), name) == std::end(kPreludeMacros))
                out.push_back(name);
        return out;
    }();
    return names;
}

namespace {

bool is_macro_name(const std::string& name) {
    const std::vector<std::string>& names = macro_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The index after the path `[::] a :: b` starting at i, found by token
// kinds alone; i itself when no path starts there.
std::size_t path_end(const Trees& t, std::size_t i) {
    std::size_t start = i;
    if (is_path_sep(t, i)) i += 2;
    if (!is_ident(t, i)) return start;
    ++i;
    while (is_path_sep(t, i) && is_ident(t, i + 2)) i += 3;
    return i;
}

struct Path {
    bool global = false;
    std::vector<std::string> segments;
    std::size_t end = 0;  // index after the last segment
};

// `[::] a :: b :: c` starting at i.
std::optional<Path> parse_path(const Trees& t, std::size_t i) {
    Path path;
    if (is_path_sep(t, i)) {
        path.global = true;
        i += 2;
    }
    if (!is_ident(t, i)) return std::nullopt;
    path.segments.push_back(ident_name(t[i++]));
    while (is_path_sep(t, i) && is_ident(t, i + 2)) {
        path.segments.push_back(ident_name(t[i + 2]));
        i += 3;
    }
    path.end = i;
    return path;
}

std::optional<std::string> resolve(const Path& path, const Names& names) {
    if (path.segments.size() == 1 && !path.global) {
        auto it = names.bare.find(path.segments[0]);
        if (it != names.bare.end()) return it->second;
    } else if (path.segments.size() == 2 && names.crates.count(path.segments[0]) && is_macro_name(path.segments[1])) {
        return path.segments[1];
    }
    return std::nullopt;
}

// Lists in lists deeper than any written by hand are not read, which bounds
// the recursion.
constexpr std::size_t kMaxUseListDepth = 32;

// Reads one use tree at t[i] under `prefix`, `depth` lists deep, recording
// what reaches toolgate.
void use_tree(const Trees& t, std::size_t& i, std::vector<std::string> prefix, const Names& known, Names& out,
              std::size_t depth = 0) {
    auto leaf = [&](const std::vector<std::string>& path, const std::string& alias) {
        if (path.empty() || !known.crates.count(path[0]) || alias == "_") return;
        if (path.size() == 1 || (path.size() == 2 && path[1] == "self")) {
            out.crates.insert(alias.empty() ? path[0] : alias);
        } else if (path.size() == 2 && is_macro_name(path[1])) {
            out.bare[alias.empty() ? path[1] : alias] = path[1];
        }
    };
    auto glob = [&](const std::vector<std::string>& path) {
        if (path.size() == 1 && known.crates.count(path[0]))
            for (const std::string& name : glob_imported_names()) out.bare[name] = name;
    };
    auto group = [&](const Group& braces, const std::vector<std::string>& path) {
        if (depth == kMaxUseListDepth) return;
        Trees inner = trees_of(braces.stream());
        for (std::size_t j = 0; j < inner.size();) {
            std::size_t before = j;
            use_tree(inner, j, path, known, out, depth + 1);
            while (j < inner.size() && !inner[j].is_punct(',')) ++j;
            if (j < inner.size()) ++j;
            if (j == before) ++j;
        }
    };

    if (is_path_sep(t, i)) i += 2;
    // Path segments, each of which may instead be `*` or `{ ... }`.
    for (;;) {
        if (is_punct(t, i, '*')) {
            ++i;
            glob(prefix);
            return;
        }
        if (i < t.size() && t[i].is_group(Delimiter::Brace)) {
            group(*t[i++].group(), prefix);
            return;
        }
        if (!is_ident(t, i)) break;
        prefix.push_back(ident_name(t[i++]));
        if (!is_path_sep(t, i)) break;
        i += 2;
    }
    std::string alias;
    if (is_word(t, i, "as") && is_ident(t, i + 1)) {
        alias = ident_name(t[i + 1]);
        i += 2;
    }
    leaf(prefix, alias);
}

// The macros that a `#[macro_use]` among the outer attributes before t[i]
// imports (visibility between them and t[i] allowed): all of them, or those
// listed in `#[macro_use(a, b)]`.
std::vector<std::string> macro_use_names(const Trees& t, std::size_t i) {
    for (const Trees& inner : outer_attributes(t, i)) {
        if (!is_word(inner, 0, "macro_use")) continue;
        if (inner.size() == 1) return macro_names();
        std::vector<std::string> listed;
        if (const Group* list = inner[1].group())
            for (const TokenTree& tree : trees_of(list->stream()))
                if (tree.ident() && is_macro_name(ident_name(tree))) listed.push_back(ident_name(tree));
        return listed;
    }
    return {};
}

bool contains_dollar(const TokenStream& stream) {
    bool found = false;
    for_each_sequence(stream, Groups::All, [&](const Trees& trees) {
        for (const TokenTree& tree : trees) found = found || tree.is_punct('$');
    });
    return found;
}

// What the trees of a sequence are: items (a file, a module, an impl), the
// statements of a block, the fields of a struct or a variant, the variants
// of an enum, the arms of a match, the parameters of a function, or
// anything else (macro input, a parenthesized list).
enum class Place { Items, Block, Fields, Variants, Arms, Params, Other };

bool is_any_word(const Trees& t, std::size_t i, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return is_word(t, i, w); });
}

// The index after the outer attributes and visibility starting at t[k].
std::size_t after_attributes(const Trees& t, std::size_t k, std::size_t end) {
    while (k < end) {
        if (is_punct(t, k, '#') && k + 1 < end && t[k + 1].is_group(Delimiter::Bracket))
            k += 2;
        else if (is_word(t, k, "pub"))
            k += k + 1 < end && t[k + 1].is_group(Delimiter::Parenthesis) ? 2 : 1;
        else
            break;
    }
    return k;
}

// What the braced group at t[i] holds, read from the tokens before it back
// to the previous `;`, `,` or braced group: `fn f() {` a block, `impl S {`
// items, `match x {` arms, `struct S {` fields, `name! {` macro input.
Place brace_place(const Trees& t, std::size_t i, Place parent) {
    if (parent == Place::Variants) return Place::Fields;  // `A { x: u8 }`
    std::size_t s = i;
    while (s > 0 && !t[s - 1].is_punct(';') && !t[s - 1].is_punct(',') && !t[s - 1].is_group(Delimiter::Brace)) --s;
    std::size_t k = after_attributes(t, s, i);
    auto has = [&](std::initializer_list<const char*> words) {
        for (std::size_t j = k; j < i; ++j)
            if (is_any_word(t, j, words)) return true;
        return false;
    };
    if (i > 0 && t[i - 1].is_punct('!')) return Place::Other;
    if (has({"macro_rules"})) return Place::Other;
    if (has({"fn"})) return Place::Block;
    if (has({"mod", "impl", "trait", "extern"})) return Place::Items;
    if (has({"struct", "union"})) return Place::Fields;
    if (has({"enum"})) return Place::Variants;
    if (has({"match"})) return Place::Arms;
    if (has({"if", "while", "for"})) return Place::Block;
    if (i >= 2 && t[i - 2].is_punct('=') && t[i - 1].is_punct('>')) return Place::Block;  // a match arm's body
    // A struct expression: `S {`, `S::<T> {`.
    if (i > k && ((t[i - 1].ident() && !is_any_word(t, i - 1, {"else", "loop", "unsafe", "async", "move", "const"})) ||
                  t[i - 1].is_punct('>')))
        return Place::Other;
    if (k == i) return parent == Place::Block ? Place::Block : Place::Other;
    return Place::Block;
}

// The index of the `<` that opens the generics ending with the `>` at
// t[close], or `close` itself when they do not balance. A `>` after `-` is
// part of `->`.
std::size_t generics_start(const Trees& t, std::size_t close) {
    std::size_t depth = 0;
    for (std::size_t j = close + 1; j-- > 0;) {
        bool arrow = j > 0 && t[j - 1].is_punct('-');
        if (t[j].is_punct('>') && !arrow) ++depth;
        if (t[j].is_punct('<') && --depth == 0) return j;
    }
    return close;
}

// What the parenthesized group at t[i] holds: the parameters of `fn f(` or
// `fn f<T>(`, the fields of `struct S(` or of a variant `A(`, else anything.
Place paren_place(const Trees& t, std::size_t i, Place parent) {
    if (parent == Place::Variants) return Place::Fields;
    std::size_t k = i;
    if (k > 0 && t[k - 1].is_punct('>')) k = generics_start(t, k - 1);
    if (k < 2 || !t[k - 1].ident()) return Place::Other;
    if (is_word(t, k - 2, "fn")) return Place::Params;
    if (is_word(t, k - 2, "struct")) return Place::Fields;
    return Place::Other;
}

// In a block, what stands at t[k] (after attributes and visibility): an
// item, a statement the compiler reads as one (`let`, a macro call), or an
// expression.
ItemKind block_entry(const Trees& t, std::size_t k) {
    auto braced = [&](std::size_t at) { return at < t.size() && t[at].is_group(Delimiter::Brace); };
    if (k >= t.size()) return ItemKind::None;
    if (is_word(t, k, "let")) return ItemKind::Statement;
    if (is_any_word(t, k,
                    {"fn", "struct", "enum", "trait", "impl", "mod", "use", "static", "type", "extern", "macro_rules",
                     "auto", "safe", "default"}) ||
        (is_word(t, k, "union") && is_ident(t, k + 1)))
        return ItemKind::Other;
    if (is_any_word(t, k, {"const", "unsafe"})) return braced(k + 1) ? ItemKind::Expression : ItemKind::Other;
    if (is_word(t, k, "async"))
        return braced(k + 1) || is_word(t, k + 1, "move") || is_punct(t, k + 1, '|') ? ItemKind::Expression
                                                                                     : ItemKind::Other;
    std::size_t end = path_end(t, k);
    if (end != k && is_punct(t, end, '!') && end + 1 < t.size() && t[end + 1].group()) return ItemKind::Statement;
    return ItemKind::Expression;
}

// The attributes in cfg_attr's `list`, after its predicate: the trees
// between its commas.
std::vector<Trees> cfg_attr_parts(const Trees& list) {
    std::vector<Trees> parts;
    for (std::size_t j = 0, start = 0; j <= list.size(); ++j) {
        if (j < list.size() && !list[j].is_punct(',')) continue;
        if (start != 0 && j > start) {
            Trees part;
            for (std::size_t m = start; m < j; ++m) part.push_back(list[m].clone());
            parts.push_back(std::move(part));
        }
        start = j + 1;
    }
    return parts;
}

// `derive` or `test` when the attribute's contents `a` are one of them, or a
// `cfg_attr` that holds one; else empty.
std::string expanded_first(Trees a) {
    // cfg_attr nests as deep as the lexer allows: the contents still to
    // read on a stack of their own, the next on top.
    std::vector<Trees> pending;
    pending.push_back(std::move(a));
    std::string found;
    while (!pending.empty()) {
        Trees c = std::move(pending.back());
        pending.pop_back();
        if (c.empty()) continue;
        if (is_word(c, 0, "derive") || (c.size() == 1 && is_word(c, 0, "test"))) {
            found = ident_name(c[0]);
            continue;
        }
        if (!is_word(c, 0, "cfg_attr") || c.size() != 2 || !c[1].is_group(Delimiter::Parenthesis)) continue;
        std::vector<Trees> parts = cfg_attr_parts(trees_of(c[1].group()->stream()));
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) pending.push_back(std::move(*part));
    }
    return found;
}

class UseFinder {
public:
    UseFinder(const LexedFile& file, const Names& names) : file_(file), names_(names) {}

    // Every sequence of trees, nested groups included, with an explicit
    // stack: groups nest as deep as the lexer allows.
    void walk(Trees top) {
        struct Frame {
            Trees trees;
            std::size_t next;
            Place place;
            std::vector<std::size_t> enclosing;  // the gates of the items around this sequence
            std::vector<std::size_t> pending;    // the gates of the item being read
        };
        std::vector<Frame> stack;
        stack.push_back(Frame{std::move(top), 0, Place::Items, {}, {}});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next >= frame.trees.size()) {
                stack.pop_back();
                continue;
            }
            Option<Trees> inner;
            std::size_t at = frame.next;
            place_ = frame.place;
            std::size_t found = uses_.size();
            frame.next = step(frame.trees, at, inner);
            for (std::size_t u = found; u < uses_.size(); ++u) {
                uses_[u].enclosing = frame.enclosing;
                uses_[u].enclosing.insert(uses_[u].enclosing.end(), frame.pending.begin(), frame.pending.end());
                if (gates_its_item(uses_[u])) frame.pending.push_back(u);
            }
            bool braced = frame.trees[at].is_group(Delimiter::Brace);
            std::vector<std::size_t> around;
            if (inner) {
                around = frame.enclosing;
                around.insert(around.end(), frame.pending.begin(), frame.pending.end());
            }
            // An item ends at its body or its `;`.
            if (braced || frame.trees[at].is_punct(';')) frame.pending.clear();
            if (inner) {
                Place place = braced ? brace_place(frame.trees, at, frame.place)
                              : frame.trees[at].is_group(Delimiter::Parenthesis)
                                  ? paren_place(frame.trees, at, frame.place)
                                  : Place::Other;
                stack.push_back(Frame{inner.take(), 0, place, std::move(around), {}});
            }
        }
    }

    std::vector<Use> take() { return std::move(uses_); }

private:
    // A selector attribute that keeps or removes the item it stands on.
    static bool gates_its_item(const Use& use) {
        return macro_form(use.name) == MacroForm::Selector && !use.in_cfg_attr && !use.inner_attribute &&
               !use.templated && !use.key_value && !use.unknown && !use.function_as_attribute &&
               use.item != ItemKind::None;
    }

    // The attribute being read, for the uses inside it.
    struct Context {
        bool inner_attribute = false;
        ItemKind item = ItemKind::None;
        std::string expanded_first;
        Span const_at{tg_span{0}};
    };

    // Reads the use or the tree at t[i] and returns the index after it; a
    // group that may hold uses is handed back in `inner`.
    std::size_t step(const Trees& t, std::size_t i, Option<Trees>& inner) {
        if (t[i].is_punct('#')) {
            bool inner_attribute = is_punct(t, i + 1, '!');
            std::size_t j = i + 1 + (inner_attribute ? 1 : 0);
            if (j < t.size() && t[j].is_group(Delimiter::Bracket)) {
                context_ = inner_attribute ? Context{} : item_context(t, i, j + 1);
                context_.inner_attribute = inner_attribute;
                attribute(trees_of(t[j].group()->stream()), t[i].span(), t[j].span());
                return j + 1;
            }
        }
        // A path matters here only as the name of a macro call.
        if (std::size_t k = path_end(t, i); k != i) {
            if (!is_punct(t, k, '!') || k + 1 >= t.size() || !t[k + 1].group()) return k;
            std::optional<Path> path = parse_path(t, i);
            std::optional<std::string> name = resolve(*path, names_);
            std::optional<std::string> unknown = name ? std::nullopt : unknown_name(*path);
            if ((!name || macro_form(*name) != MacroForm::Cfg) && !unknown) return k;
            const Group& input = *t[k + 1].group();
            add(name ? *name : *unknown, input.stream(), t[i].span(), input.span(), input.span(), true);
            uses_.back().unknown = unknown.has_value();
            uses_.back().path = Range{range(t[i].span()).begin, range(t[k - 1].span()).end};
            return k + 2;
        }
        if (const Group* group = t[i].group()) inner = trees_of(group->stream());
        return i + 1;
    }

    // The name after the crate in `toolgate::sicne`, a path into the crate
    // that names none of its macros.
    std::optional<std::string> unknown_name(const Path& path) const {
        if (path.segments.size() != 2 || !names_.crates.count(path.segments[0]) || is_macro_name(path.segments[1]))
            return std::nullopt;
        return path.segments[1];
    }

    // Locating a span costs time in proportion to the file, so only the
    // uses found are located.
    Range range(Span span) const { return file_.range(span).value_or(Range{0, 0}); }

    // What an outer attribute at t[hash] (ending before t[after]) stands
    // on, and whether `derive` or `test` stands above it.
    Context item_context(const Trees& t, std::size_t hash, std::size_t after) {
        Context context;
        for (std::size_t k = hash; k >= 2 && t[k - 1].is_group(Delimiter::Bracket) && t[k - 2].is_punct('#'); k -= 2)
            if (std::string name = expanded_first(trees_of(t[k - 1].group()->stream())); !name.empty())
                context.expanded_first = name;
        std::size_t k = after_attributes(t, after, t.size());
        bool visible = false;
        for (std::size_t j = after; j < k; ++j) visible = visible || is_word(t, j, "pub");
        if (place_ == Place::Block && !visible) {
            if (ItemKind entry = block_entry(t, k); entry != ItemKind::Other) {
                context.item = entry;
                return context;
            }
        }
        switch (place_) {
            case Place::Fields: context.item = ItemKind::Field; return context;
            case Place::Variants: context.item = ItemKind::Variant; return context;
            case Place::Arms: context.item = ItemKind::Arm; return context;
            case Place::Params: context.item = ItemKind::Param; return context;
            default: break;
        }
        std::size_t qualifiers = k;
        bool is_const = false;
        while (is_word(t, k, "const") || is_word(t, k, "async") || is_word(t, k, "unsafe") ||
               is_word(t, k, "default") || is_word(t, k, "safe") || is_word(t, k, "extern")) {
            is_const = is_const || is_word(t, k, "const");
            k += is_word(t, k, "extern") && k + 1 < t.size() && t[k + 1].literal() ? 2 : 1;
            if (is_word(t, k - 1, "default") || is_word(t, k - 1, "const")) qualifiers = k;
        }
        if (is_word(t, k, "fn")) {
            context.item = is_const ? ItemKind::ConstFn : ItemKind::Fn;
            context.const_at = t[qualifiers].span();
        } else if (is_word(t, k, "mod") && is_ident(t, k + 1) && is_punct(t, k + 2, ';')) {
            context.item = ItemKind::FileModule;
        } else if (std::size_t end = path_end(t, k);
                   end != k && is_punct(t, end, '!') && end + 1 < t.size() && t[end + 1].group()) {
            context.item = ItemKind::MacroCall;
        } else if (k < t.size()) {
            context.item = ItemKind::Other;
        }
        return context;
    }

    // The contents of one attribute, which spans from `begin` to `end`:
    // `PATH`, `PATH(ARGS)`, or cfg_attr's list, whose attributes are read in
    // turn (on a stack of their own: cfg_attr nests as deep as the lexer
    // allows).
    void attribute(Trees contents, Span begin, Span end) {
        struct Pending {
            Trees c;
            Span begin, end;
            bool in_cfg_attr;
        };
        std::vector<Pending> stack;
        stack.push_back(Pending{std::move(contents), begin, end, false});
        while (!stack.empty()) {
            Pending at = std::move(stack.back());
            stack.pop_back();
            const Trees& c = at.c;
            std::optional<Path> path = parse_path(c, 0);
            if (!path) continue;
            std::size_t k = path->end;
            const Group* args = k < c.size() ? c[k].group() : nullptr;
            bool key_value = k + 1 < c.size() && c[k].is_punct('=');
            if (!key_value && (args ? k + 1 != c.size() : k != c.size())) continue;
            if (args && path->segments == std::vector<std::string>{"cfg_attr"} && !path->global &&
                args->delimiter() == Delimiter::Parenthesis) {
                std::vector<Trees> parts = cfg_attr_parts(trees_of(args->stream()));
                for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
                    Span first = part->front().span(), last = part->back().span();
                    stack.push_back(Pending{std::move(*part), first, last, true});
                }
                continue;
            }
            std::optional<std::string> name = resolve(*path, names_);
            std::optional<std::string> unknown = name ? std::nullopt : unknown_name(*path);
            if (unknown) name = unknown;
            if (!name) continue;
            if (args && !key_value)
                add(*name, args->stream(), at.begin, at.end, args->span(), true);
            else
                add(*name, TokenStream(), at.begin, at.end, c[k - 1].span(), false);
            Use& use = uses_.back();
            use.path = Range{range(c[0].span()).begin, range(c[path->end - 1].span()).end};
            use.key_value = key_value;
            use.unknown = unknown.has_value();
            use.function_as_attribute = !unknown && macro_form(*name) == MacroForm::Cfg;
            use.in_cfg_attr = at.in_cfg_attr;
            use.inner_attribute = context_.inner_attribute;
            use.item = context_.item;
            use.expanded_first = context_.expanded_first;
            if (context_.item == ItemKind::Fn) use.const_position = range(context_.const_at).begin;
        }
    }

    // `inner` is the delimited group around the input, or without one the
    // path's last token.
    void add(const std::string& name, TokenStream input, Span begin, Span end, Span inner, bool delimited) {
        bool templated = contains_dollar(input);
        Range invocation{range(begin).begin, range(end).end};
        Range at = range(inner);
        Range inside = !delimited ? Range{at.end, at.end} : at.end > at.begin ? Range{at.begin + 1, at.end - 1} : at;
        Use use;
        use.name = name;
        use.input = std::move(input);
        use.invocation = invocation;
        use.inside = inside;
        use.templated = templated;
        uses_.push_back(std::move(use));
    }

    const LexedFile& file_;
    const Names& names_;
    std::vector<Use> uses_;
    Context context_;
    Place place_ = Place::Items;
};

}  // namespace

void collect_crate_names(const TokenStream& tokens, const Names& known, Names& crate_wide) {
    for_each_sequence(tokens, Groups::Braces, [&](const Trees& t) {
        for (std::size_t i = 0; i + 2 < t.size(); ++i) {
            if (!is_word(t, i, "extern") || !is_word(t, i + 1, "crate") || !is_ident(t, i + 2)) continue;
            if (!known.crates.count(ident_name(t[i + 2]))) continue;
            if (is_word(t, i + 3, "as") && is_ident(t, i + 4) && ident_name(t[i + 4]) != "_")
                crate_wide.crates.insert(ident_name(t[i + 4]));
            for (const std::string& name : macro_use_names(t, i)) crate_wide.bare[name] = name;
        }
    });
}

Names file_names(const TokenStream& tokens, const Names& crate_wide) {
    Names names = crate_wide;
    for_each_sequence(tokens, Groups::Braces, [&](const Trees& t) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (!is_word(t, i, "use")) continue;
            std::size_t j = i + 1;
            use_tree(t, j, {}, crate_wide, names);
        }
    });
    return names;
}

std::vector<Use> find_uses(const LexedFile& file, const TokenStream& tokens, const Names& names) {
    UseFinder finder(file, names);
    finder.walk(trees_of(tokens));
    return finder.take();
}

}  // namespace toolgate::cli
