// Printing follows the compiler's token printer (rustc_ast_pretty's
// `print_tts`), which is what proc_macro::TokenStream's Display uses:
//
// - Between two neighbouring trees of one stream a single space is printed
//   when the first is "alone" and the pair is not one of the tight pairs
//   below. Alone: a punct with Alone spacing, or any other tree, unless it
//   was lexed from source directly followed by the next token (the compiler
//   keeps that as hidden joint spacing; trees handed out by iteration lose it).
// - Tight pairs (no space): `.` before a non-punct (`x.y`, `t.0`); `$`
//   before an identifier (`$x`); a non-punct before `,` `;` `.` (`f(a, b)`);
//   an identifier before `(` unless it is a reserved word other than `fn`,
//   `Self`, `pub` (`f(x)`, `fn()`, but `let (a)`); an identifier before `!`
//   unless reserved (`compile_error!`, but `if !x`); `#` before `[` (`#[a]`).
//   Raw identifiers are never reserved. Reserved words are those of the 2021
//   edition, `_` included.
// - Parentheses and brackets print their contents with no inner padding:
//   `(a, b)`, `[]`. Braces pad both sides with one space when the contents
//   are not empty and the `{` is not directly followed by a token in the
//   source: `{ a }`, `{}`. Invisible groups print their contents only.
// - Literals and identifiers print their text, puncts their character.
//
// The compiler's printer also breaks lines longer than 78 columns (and
// indents brace contents when it does); this printer never breaks lines.
#include "printer.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "unicode.hpp"

namespace toolgate::native {

namespace {

bool is_reserved(std::string_view word) {
    static constexpr std::string_view kReserved[] = {
        "Self",   "_",      "abstract", "as",   "async",   "await",  "become", "box",   "break", "const",    "continue",
        "crate",  "do",     "dyn",      "else", "enum",    "extern", "false",  "final", "fn",    "for",      "if",
        "impl",   "in",     "let",      "loop", "macro",   "match",  "mod",    "move",  "mut",   "override", "priv",
        "pub",    "ref",    "return",   "self", "static",  "struct", "super",  "trait", "true",  "try",      "type",
        "typeof", "unsafe", "unsized",  "use",  "virtual", "where",  "while",  "yield",
    };
    return std::binary_search(std::begin(kReserved), std::end(kReserved), word);
}

bool is_punct(const Tree& t, std::uint32_t ch) {
    return t.kind == TG_PUNCT && t.ch == ch;
}

bool is_raw(const Tree& t) {
    return t.text.substr(0, 2) == "r#";
}

bool space_between(const Tree& a, const Tree& b) {
    bool a_punct = a.kind == TG_PUNCT;
    bool b_punct = b.kind == TG_PUNCT;
    if (is_punct(a, '.') && !b_punct) return false;
    if (is_punct(a, '$') && b.kind == TG_IDENT) return false;
    if (!a_punct && (is_punct(b, ',') || is_punct(b, ';') || is_punct(b, '.'))) return false;
    if (a.kind == TG_IDENT) {
        bool plain = is_raw(a) || !is_reserved(a.text);
        if (b.kind == TG_GROUP && b.delimiter == TG_PARENTHESIS &&
            (plain || a.text == "fn" || a.text == "Self" || a.text == "pub"))
            return false;
        if (is_punct(b, '!') && plain) return false;
    }
    if (is_punct(a, '#') && b.kind == TG_GROUP && b.delimiter == TG_BRACKET) return false;
    return true;
}

struct Frame {
    const Stream* stream;
    std::size_t next;
    const Tree* group;  // whose contents these are; null for the outermost stream
    bool padded;        // a brace group printed as `{ ... }`
};

const char* open_text(const Tree& g, bool marked) {
    switch (g.delimiter) {
        case TG_PARENTHESIS: return "(";
        case TG_BRACKET: return "[";
        case TG_BRACE: return "{";
        default: return marked ? "\u00ab" : "";
    }
}

const char* close_text(const Tree& g, bool marked) {
    switch (g.delimiter) {
        case TG_PARENTHESIS: return ")";
        case TG_BRACKET: return "]";
        case TG_BRACE: return "}";
        default: return marked ? "\u00bb" : "";
    }
}

}  // namespace

std::string print(const Stream& stream, bool marked) {
    std::string out;
    std::vector<Frame> stack{Frame{&stream, 0, nullptr, false}};
    // After a tree is printed, the space (if any) before its successor.
    auto separate = [&out](const Frame& f) {
        if (f.next >= f.stream->trees.size()) return;
        const Tree& prev = f.stream->trees[f.next - 1];
        if (prev.alone() && space_between(prev, f.stream->trees[f.next])) out += ' ';
    };
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.stream->trees.size()) {
            if (f.group) {
                if (f.padded) out += ' ';
                out += close_text(*f.group, marked);
            }
            stack.pop_back();
            if (!stack.empty()) separate(stack.back());
            continue;
        }
        const Tree& t = f.stream->trees[f.next++];
        switch (t.kind) {
            case TG_GROUP: {
                bool padded = t.delimiter == TG_BRACE && !t.open_joined && !t.inner->trees.empty();
                out += open_text(t, marked);
                if (padded) out += ' ';
                stack.push_back(Frame{t.inner.get(), 0, &t, padded});
                continue;
            }
            case TG_PUNCT: unicode::encode(t.ch, &out); break;
            default: out += t.text; break;
        }
        separate(f);
    }
    return out;
}

}  // namespace toolgate::native
