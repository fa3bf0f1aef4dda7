// A lexer for Rust source text that produces the token trees proc_macro
// produces from `str::parse::<proc_macro::TokenStream>()` in the 2021
// edition (checked against rustc 1.95, token for token, on every source file
// of the compiler's own source tree):
//
// - The text must be UTF-8. A leading byte order mark is skipped, and so is a
//   first line that starts with `#!` unless what follows is `[` (an inner
//   attribute), past whitespace and comments that are not doc comments.
// - CRLF reads as LF: literal and doc comment texts hold `\n`; a carriage
//   return that is not part of one is refused inside doc comments and
//   literals, as the compiler does. Spans stay byte ranges of the text as given.
// - `1.34.2` is the literal `1.34`, the punct `.`, the literal `2`; a `.`
//   after digits belongs to the number unless another `.` or an identifier
//   start follows (`1.` and `1.)` are floats, `1..2`, `1.foo`, `1.e3` are not).
// - Identifiers use the compiler's XID classes and are put in Unicode
//   normalization form C, lifetimes too; `r#fn` is one identifier whose text
//   keeps the `r#`. A word directly followed by `#`, `"` or `'` (other than
//   the literal prefixes b, c, r, br, cr) is an unknown prefix, an error.
// - A lifetime `'a` (or `'r#a`) is the punct `'` with Joint spacing and the
//   identifier `a` (`r#a`).
// - A punct is Joint when the next token is punctuation with nothing in
//   between (a lifetime's `'` does not count: `&'a` has `&` Alone).
// - Doc comments `/// x`, `/** x */` become `#` `[doc = " x"]`, inner ones
//   `//!`, `/*!` become `#` `!` `[doc = "..."]`, their text escaped as
//   char::escape_debug does; `////` and `/***` are plain comments.
// - Literals are checked as the compiler checks them: escapes, the value of
//   `\x` and `\u{...}`, non-ASCII in byte literals, NUL in C strings, a
//   suffix that is just `_`.
//
// Nesting is kept on an explicit stack, so depth costs no native recursion.
#include "lexer.hpp"

#include <cstring>
#include <utility>
#include <vector>

#include "escape.hpp"
#include "unicode.hpp"

namespace toolgate::native {

namespace {

using unicode::is_ident_continue;
using unicode::is_ident_start;

constexpr std::uint32_t kOpenInvisible = 0xAB;   // «
constexpr std::uint32_t kCloseInvisible = 0xBB;  // »
constexpr std::uint32_t kEnd = 0xFFFFFFFF;

bool is_whitespace(std::uint32_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 ||
           c == 0x2029;
}

bool is_digit(std::uint32_t c) {
    return c >= '0' && c <= '9';
}
bool is_hex_digit(std::uint32_t c) {
    return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
std::uint32_t hex_value(std::uint32_t c) {
    return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

// `text` with each CRLF turned into LF.
std::string without_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
    return out;
}

// What a quoted literal holds, for the checks of its contents.
enum class Quoted { Char, Byte, Str, ByteStr, CStr };

bool is_single(Quoted q) {
    return q == Quoted::Char || q == Quoted::Byte;
}
bool is_bytes(Quoted q) {
    return q == Quoted::Byte || q == Quoted::ByteStr;
}

struct LexError {
    std::string message;
    std::size_t at;
};

class Lexer {
public:
    Lexer(State& state, std::string_view text) : state_(state), text_(text) {
        base_ = static_cast<std::uint32_t>(state.source.size());
        state.source.append(text.data(), text.size());
        frames_.push_back(Frame{kEnd, 0, false, {}});
    }

    std::shared_ptr<Stream> run() {
        std::size_t bad = unicode::invalid_utf8(text_);
        if (bad != std::string_view::npos) fail("stream did not contain valid UTF-8", bad);
        if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
        skip_shebang();
        for (;;) {
            skip_trivia();
            if (pos_ == text_.size()) break;
            token();
        }
        if (frames_.size() > 1) fail("this file contains an unclosed delimiter", frames_.back().start);
        auto stream = std::make_shared<Stream>();
        stream->trees = std::move(frames_.back().trees);
        return stream;
    }

private:
    struct Frame {
        std::uint32_t delimiter;  // the opening character; kEnd for the whole text
        std::size_t start;
        bool open_joined;
        std::vector<Tree> trees;
    };
    // What the last token was, so that the next one can mark it joined.
    enum class Prev { None, Tree, Open };

    [[noreturn]] void fail(std::string message, std::size_t at) { throw LexError{std::move(message), at}; }

    // The code point at byte `p` (kEnd past the end); `*length` its size.
    std::uint32_t at(std::size_t p, std::size_t* length) const {
        if (p >= text_.size()) {
            *length = 0;
            return kEnd;
        }
        return unicode::decode(text_, p, length);
    }
    std::uint32_t at(std::size_t p) const {
        std::size_t length;
        return at(p, &length);
    }
    // The code point `ahead` code points after the current one.
    std::uint32_t peek(std::size_t ahead = 0) const {
        std::size_t p = pos_, length = 0;
        for (;; --ahead) {
            std::uint32_t c = at(p, &length);
            if (ahead == 0 || c == kEnd) return c;
            p += length;
        }
    }
    std::uint32_t bump() {
        std::size_t length;
        std::uint32_t c = at(pos_, &length);
        pos_ += length;
        return c;
    }
    bool eat(std::uint32_t c) {
        if (pos_ >= text_.size() || static_cast<unsigned char>(text_[pos_]) != c) return false;
        ++pos_;
        return true;
    }
    // Past identifier characters; true when one of them is not ASCII.
    bool eat_ident_continue() {
        bool non_ascii = false;
        for (;;) {
            if (pos_ < text_.size()) {
                unsigned char b = static_cast<unsigned char>(text_[pos_]);
                if (b < 0x80) {
                    if (!is_ident_continue(b)) return non_ascii;
                    ++pos_;
                    continue;
                }
            }
            std::size_t length;
            if (!is_ident_continue(at(pos_, &length))) return non_ascii;
            pos_ += length;
            non_ascii = true;
        }
    }

    std::uint32_t span(std::size_t begin, std::size_t end) {
        return state_.add_span(base_ + static_cast<std::uint32_t>(begin), base_ + static_cast<std::uint32_t>(end));
    }

    // Records that a token starts at `start`; marks the previous one joined
    // when nothing separates them.
    void adjoin(std::size_t start, bool punct) {
        if (prev_ == Prev::None || start != prev_end_) return;
        Frame& f = frames_.back();
        if (prev_ == Prev::Open) {
            f.open_joined = true;
            return;
        }
        Tree& t = f.trees.back();
        t.joined = true;
        if (punct && t.kind == TG_PUNCT) t.spacing = TG_JOINT;
    }
    void push(Tree tree, std::size_t end) {
        frames_.back().trees.push_back(std::move(tree));
        prev_ = Prev::Tree;
        prev_end_ = end;
    }
    void push_text(std::uint8_t kind, std::string text, std::size_t start, std::size_t end) {
        adjoin(start, false);
        Tree t;
        t.kind = kind;
        t.text = state_.keep(std::move(text));
        t.span = span(start, end);
        push(std::move(t), end);
    }
    // The text of the identifier [name, pos_), in normalization form C.
    std::string ident_text(std::size_t name, bool non_ascii) const {
        std::string_view n = text_.substr(name, pos_ - name);
        return non_ascii ? unicode::to_nfc(n) : std::string(n);
    }
    // A literal: its text as written, but with LF for CRLF.
    void push_literal(std::size_t start) {
        std::string_view written = text_.substr(start, pos_ - start);
        bool crlf = written.find('\r') != std::string_view::npos;
        push_text(TG_LITERAL, crlf ? without_crlf(written) : std::string(written), start, pos_);
    }
    void push_punct(std::uint32_t ch, std::uint8_t spacing, std::size_t start, std::size_t end, bool counts_as_punct) {
        adjoin(start, counts_as_punct);
        Tree t;
        t.kind = TG_PUNCT;
        t.ch = ch;
        t.spacing = spacing;
        t.span = span(start, end);
        push(std::move(t), end);
    }

    // Line and block comments at `p`: whether each is a doc comment.
    bool is_line_doc(std::size_t p) const {
        std::uint32_t third = at(p + 2);
        return third == '!' || (third == '/' && at(p + 3) != '/');
    }
    bool is_block_doc(std::size_t p) const {
        std::uint32_t third = at(p + 2);
        return third == '!' || (third == '*' && at(p + 3) != '*' && at(p + 3) != '/');
    }
    // The end of the block comment at `p`, or npos when it is not closed.
    std::size_t block_comment_end(std::size_t p) const {
        std::size_t depth = 1;
        for (p += 2; p + 1 < text_.size();) {
            if (text_[p] == '/' && text_[p + 1] == '*') {
                ++depth;
                p += 2;
            } else if (text_[p] == '*' && text_[p + 1] == '/') {
                p += 2;
                if (--depth == 0) return p;
            } else {
                ++p;
            }
        }
        return std::string_view::npos;
    }
    std::size_t line_end(std::size_t p) const {
        std::size_t end = text_.find('\n', p);
        return end == std::string_view::npos ? text_.size() : end;
    }

    // A first line `#!...` is not Rust, unless what follows `#!` (past
    // whitespace and plain comments) is `[`, which makes it an inner attribute.
    void skip_shebang() {
        if (text_.compare(pos_, 2, "#!") != 0) return;
        std::size_t p = pos_ + 2;
        for (;;) {
            std::size_t length;
            std::uint32_t c = at(p, &length);
            if (is_whitespace(c)) {
                p += length;
            } else if (c == '/' && at(p + 1) == '/' && !is_line_doc(p)) {
                p = line_end(p);
            } else if (c == '/' && at(p + 1) == '*' && !is_block_doc(p)) {
                p = block_comment_end(p);
                if (p == std::string_view::npos) break;
            } else {
                if (c == '[') return;
                break;
            }
        }
        pos_ = line_end(pos_);
    }

    void skip_trivia() {
        while (pos_ < text_.size()) {
            unsigned char b = static_cast<unsigned char>(text_[pos_]);
            if (b == ' ' || b == '\n' || b == '\t' || b == '\r') {
                ++pos_;
                continue;
            }
            std::size_t length;
            std::uint32_t c = at(pos_, &length);
            if (is_whitespace(c)) {
                pos_ += length;
            } else if (c == '/' && at(pos_ + 1) == '/') {
                line_comment();
            } else if (c == '/' && at(pos_ + 1) == '*') {
                block_comment();
            } else {
                return;
            }
        }
    }

    void line_comment() {
        std::size_t start = pos_;
        bool doc = is_line_doc(start);
        pos_ = line_end(start);
        if (!doc) return;
        std::string_view body = text_.substr(start + 3, pos_ - start - 3);
        if (!body.empty() && body.back() == '\r' && pos_ < text_.size()) body.remove_suffix(1);
        std::size_t cr = body.find('\r');
        if (cr != std::string_view::npos) fail("bare CR not allowed in doc-comment", start + 3 + cr);
        doc_comment(text_[start + 2] == '!', std::string(body), start, pos_);
    }

    void block_comment() {
        std::size_t start = pos_;
        bool doc = is_block_doc(start);
        pos_ = block_comment_end(start);
        if (pos_ == std::string_view::npos)
            fail(doc ? "unterminated block doc-comment" : "unterminated block comment", start);
        if (!doc) return;
        std::string body = without_crlf(text_.substr(start + 3, pos_ - start - 5));
        if (body.find('\r') != std::string::npos) fail("bare CR not allowed in block doc-comment", start);
        doc_comment(text_[start + 2] == '!', body, start, pos_);
    }

    // `#[doc = "text"]` (with `!` after `#` for an inner doc comment), every
    // token on the comment's span.
    void doc_comment(bool inner, const std::string& body, std::size_t start, std::size_t end) {
        std::uint32_t s = span(start, end);
        adjoin(start, false);
        auto punct = [s](std::uint32_t ch) {
            Tree t;
            t.kind = TG_PUNCT;
            t.ch = ch;
            t.span = s;
            return t;
        };
        frames_.back().trees.push_back(punct('#'));
        if (inner) frames_.back().trees.push_back(punct('!'));
        auto inside = std::make_shared<Stream>();
        Tree doc;
        doc.kind = TG_IDENT;
        doc.text = "doc";
        doc.span = s;
        Tree value;
        value.kind = TG_LITERAL;
        value.text = state_.keep('"' + escape_debug(body, true) + '"');
        value.span = s;
        inside->trees.push_back(std::move(doc));
        inside->trees.push_back(punct('='));
        inside->trees.push_back(std::move(value));
        Tree group;
        group.kind = TG_GROUP;
        group.delimiter = TG_BRACKET;
        group.span = s;
        group.inner = std::move(inside);
        push(std::move(group), end);
    }

    void token() {
        std::size_t start = pos_;
        std::uint32_t c = peek();
        switch (c) {
            case '(':
            case '[':
            case '{':
            case kOpenInvisible: return open(c, start);
            case ')':
            case ']':
            case '}':
            case kCloseInvisible: return close(c, start);
            case '\'': return quote(start);
            case '"': bump(); return double_quoted(Quoted::Str, start);
            default: break;
        }
        if (is_digit(c)) return number(start);
        if (is_ident_start(c)) return word(start);
        if (is_punct_char(c)) {
            bump();
            return push_punct(c, TG_ALONE, start, pos_, true);
        }
        std::string shown;
        unicode::encode(c, &shown);
        fail("unknown start of token: " + shown, start);
    }

    void open(std::uint32_t c, std::size_t start) {
        adjoin(start, false);
        bump();
        frames_.push_back(Frame{c, start, false, {}});
        prev_ = Prev::Open;
        prev_end_ = pos_;
    }

    static std::uint32_t opener_of(std::uint32_t close) {
        switch (close) {
            case ')': return '(';
            case ']': return '[';
            case '}': return '{';
            default: return kOpenInvisible;
        }
    }

    void close(std::uint32_t c, std::size_t start) {
        std::string shown;
        unicode::encode(c, &shown);
        if (frames_.size() == 1) fail("unexpected closing delimiter: `" + shown + "`", start);
        if (frames_.back().delimiter != opener_of(c)) fail("mismatched closing delimiter: `" + shown + "`", start);
        // The last token inside is not joined to the delimiter: nothing can
        // follow it in its stream but what is appended later.
        bump();
        Frame f = std::move(frames_.back());
        frames_.pop_back();
        Tree group;
        group.kind = TG_GROUP;
        switch (f.delimiter) {
            case '(': group.delimiter = TG_PARENTHESIS; break;
            case '[': group.delimiter = TG_BRACKET; break;
            case '{': group.delimiter = TG_BRACE; break;
            default: group.delimiter = TG_NONE; break;
        }
        group.open_joined = f.open_joined;
        group.span = span(f.start, pos_);
        group.inner = std::make_shared<Stream>();
        group.inner->trees = std::move(f.trees);
        push(std::move(group), pos_);
    }

    static bool can_be_raw(std::string_view name) {
        return name != "_" && name != "self" && name != "super" && name != "crate" && name != "Self";
    }

    // An identifier, a raw identifier, or the prefix of a literal.
    void word(std::size_t start) {
        bump();
        bool non_ascii = static_cast<unsigned char>(text_[start]) >= 0x80;
        non_ascii |= eat_ident_continue();
        std::string_view w = text_.substr(start, pos_ - start);
        std::uint32_t next = peek();
        if (w == "r" && next == '#' && is_ident_start(peek(1))) {
            bump();
            std::size_t name = pos_;
            bump();
            non_ascii = eat_ident_continue() || static_cast<unsigned char>(text_[name]) >= 0x80;
            std::string n = ident_text(name, non_ascii);
            if (!can_be_raw(n)) fail("`" + n + "` cannot be a raw identifier", start);
            return push_text(TG_IDENT, "r#" + n, start, pos_);
        }
        if ((w == "r" || w == "br" || w == "cr") && (next == '"' || next == '#')) {
            Quoted kind = w == "r" ? Quoted::Str : w == "br" ? Quoted::ByteStr : Quoted::CStr;
            return raw_string(kind, start);
        }
        if ((w == "b" || w == "c") && next == '"') {
            bump();
            return double_quoted(w == "b" ? Quoted::ByteStr : Quoted::CStr, start);
        }
        if (w == "b" && next == '\'') {
            bump();
            return single_quoted(Quoted::Byte, start);
        }
        if (next == '"' || next == '\'' || next == '#') fail("prefix `" + std::string(w) + "` is unknown", start);
        push_text(TG_IDENT, ident_text(start, non_ascii), start, pos_);
    }

    // A literal's suffix, if any; just `_` is refused.
    void suffix() {
        std::size_t start = pos_;
        if (!is_ident_start(peek())) return;
        bump();
        eat_ident_continue();
        if (pos_ - start == 1 && text_[start] == '_') fail("underscore literal suffix is not allowed", start);
    }

    // A lifetime or a character literal; the opening quote is next.
    void quote(std::size_t start) {
        std::uint32_t first = peek(1);
        bool can_be_lifetime = peek(2) != '\'' && (is_ident_start(first) || is_digit(first));
        bump();
        if (!can_be_lifetime) return single_quoted(Quoted::Char, start);
        std::size_t name = pos_;
        if (first == 'r' && peek(1) == '#' && is_ident_start(peek(2))) {
            pos_ += 2;
            std::size_t raw = pos_;
            bump();
            bool non_ascii = eat_ident_continue() || static_cast<unsigned char>(text_[raw]) >= 0x80;
            if (peek() == '\'') fail("character literal may only contain one codepoint", start);
            std::string n = ident_text(raw, non_ascii);
            if (!can_be_raw(n)) fail("`" + n + "` cannot be a raw lifetime", start);
            push_punct('\'', TG_JOINT, start, name, false);
            return push_text(TG_IDENT, "r#" + n, name, pos_);
        }
        bump();
        bool non_ascii = eat_ident_continue() || first >= 0x80;
        if (peek() == '\'') fail("character literal may only contain one codepoint", start);
        if (is_digit(first)) fail("lifetimes cannot start with a number", start);
        if (peek() == '#') fail("prefix `" + std::string(text_.substr(start, pos_ - start)) + "` is unknown", start);
        push_punct('\'', TG_JOINT, start, name, false);
        push_text(TG_IDENT, ident_text(name, non_ascii), name, pos_);
    }

    // A character or byte literal, its prefix and opening quote read: found
    // where the compiler finds its end, then checked.
    void single_quoted(Quoted kind, std::size_t start) {
        std::size_t content = pos_, length;
        std::uint32_t c = at(pos_, &length);
        bool terminated = false;
        if (c != '\\' && at(pos_ + length) == '\'') {
            pos_ += length + 1;
            terminated = true;
        } else {
            while (!terminated) {
                c = at(pos_, &length);
                if (c == kEnd || c == '/' || (c == '\n' && peek(1) != '\'')) break;
                pos_ += length;
                if (c == '\'') terminated = true;
                if (c == '\\') bump();
            }
        }
        if (!terminated)
            fail(kind == Quoted::Byte ? "unterminated byte constant" : "unterminated character literal", start);
        check_quoted(kind, content, pos_ - 1);
        suffix();
        push_literal(start);
    }

    // A string literal, its prefix and opening quote read.
    void double_quoted(Quoted kind, std::size_t start) {
        std::size_t content = pos_;
        for (;;) {
            std::size_t p = text_.find_first_of("\"\\", pos_);
            if (p == std::string_view::npos) {
                const char* what = kind == Quoted::ByteStr ? "unterminated double quote byte string"
                                   : kind == Quoted::CStr  ? "unterminated C string"
                                                           : "unterminated double quote string";
                fail(what, start);
            }
            pos_ = p + 1;
            if (text_[p] == '"') break;
            if (pos_ < text_.size() && (text_[pos_] == '\\' || text_[pos_] == '"')) ++pos_;
        }
        check_quoted(kind, content, pos_ - 1);
        suffix();
        push_literal(start);
    }

    // The contents [begin, end) of a quoted literal, checked as the compiler
    // checks them after it has read the literal.
    void check_quoted(Quoted kind, std::size_t begin, std::size_t end) {
        std::size_t chars = 0;
        for (std::size_t p = begin; p < end;) {
            std::size_t at_char = p, length;
            std::uint32_t c = at(p, &length);
            p += length;
            ++chars;
            if (c == '\r' && p < end && text_[p] == '\n') {
                c = '\n';
                ++p;
            }
            if (c == '\\') {
                p = check_escape(kind, at_char, p, end);
                continue;
            }
            if (is_single(kind) && (c == '\n' || c == '\t' || c == '\'')) {
                const char* shown = c == '\n' ? "\\n" : c == '\t' ? "\\t" : "'";
                fail(std::string("character constant must be escaped: `") + shown + "`", at_char);
            }
            if (c == '\r')
                fail(is_single(kind) ? "character constant must be escaped: `\\r`"
                                     : "bare CR not allowed in string, use `\\r` instead",
                     at_char);
            if (c >= 0x80 && is_bytes(kind))
                fail(kind == Quoted::Byte ? "non-ASCII character in byte literal"
                                          : "non-ASCII character in byte string literal",
                     at_char);
            if (c == 0 && kind == Quoted::CStr) fail("null characters in C string literals are not supported", at_char);
        }
        if (is_single(kind) && chars == 0)
            fail(kind == Quoted::Byte ? "empty byte literal" : "empty character literal", begin);
        if (is_single(kind) && chars > 1)
            fail(kind == Quoted::Byte ? "byte literal may only contain one byte"
                                      : "character literal may only contain one codepoint",
                 begin);
    }

    // The escape whose `\` is at `slash`, `p` just after it: checked, and
    // where the text goes on after it.
    std::size_t check_escape(Quoted kind, std::size_t slash, std::size_t p, std::size_t end) {
        std::size_t length;
        std::uint32_t c = p < end ? at(p, &length) : kEnd;
        if (c == kEnd) fail("unknown character escape", slash);
        p += length;
        bool nul = false;
        switch (c) {
            case 'n':
            case 'r':
            case 't':
            case '\\':
            case '\'':
            case '"': break;
            case '0': nul = true; break;
            case '\n':
            case '\r':
                // A line continuation skips the line break and the ASCII
                // whitespace after it.
                if (is_single(kind) || (c == '\r' && !(p < end && text_[p] == '\n')))
                    fail("unknown character escape", slash);
                while (p < end && (text_[p] == ' ' || text_[p] == '\t' || text_[p] == '\n' || text_[p] == '\r')) ++p;
                return p;
            case 'x': {
                if (end - p < 2) fail("numeric character escape is too short", slash);
                if (!is_hex_digit(at(p)) || !is_hex_digit(at(p + 1)))
                    fail("invalid character in numeric character escape", slash);
                std::uint32_t value = hex_value(at(p)) * 16 + hex_value(at(p + 1));
                p += 2;
                if (value > 0x7F && (kind == Quoted::Char || kind == Quoted::Str))
                    fail("out of range hex escape", slash);
                nul = value == 0;
                break;
            }
            case 'u': {
                std::uint32_t value = 0;
                p = unicode_escape(p, end, slash, &value);
                if (is_bytes(kind))
                    fail(kind == Quoted::Byte ? "unicode escape in byte literal" : "unicode escape in byte string",
                         slash);
                if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
                    fail("invalid unicode character escape", slash);
                nul = value == 0;
                break;
            }
            default: fail("unknown character escape", slash);
        }
        if (nul && kind == Quoted::CStr) fail("null characters in C string literals are not supported", slash);
        return p;
    }

    // `{X_X}` after `\u`, at `p`; the value to `*value`, and where it ends.
    std::size_t unicode_escape(std::size_t p, std::size_t end, std::size_t slash, std::uint32_t* value) {
        if (p >= end || text_[p] != '{') fail("incorrect unicode escape sequence", slash);
        ++p;
        if (p >= end) fail("unterminated unicode escape", slash);
        if (text_[p] == '_') fail("invalid start of unicode escape: `_`", slash);
        if (text_[p] == '}') fail("empty unicode escape", slash);
        std::size_t digits = 0;
        for (; p < end && text_[p] != '}'; ++p) {
            std::uint32_t c = static_cast<unsigned char>(text_[p]);
            if (c == '_') continue;
            if (!is_hex_digit(c)) fail("invalid character in unicode escape", slash);
            if (++digits <= 6) *value = *value * 16 + hex_value(c);
        }
        if (p >= end) fail("unterminated unicode escape", slash);
        if (digits > 6) fail("overlong unicode escape", slash);
        return p + 1;
    }

    // r"..." r#"..."#, also with b or c before the r: no escapes, but no
    // bare CR either, and the checks on bytes and C strings.
    void raw_string(Quoted kind, std::size_t start) {
        std::size_t hashes = 0;
        while (eat('#')) ++hashes;
        if (!eat('"')) fail("found invalid character; only `#` is allowed in raw string delimitation", start);
        std::size_t content = pos_;
        std::string closing = "\"" + std::string(hashes, '#');
        std::size_t end = text_.find(closing, pos_);
        if (end == std::string_view::npos) fail("unterminated raw string", start);
        if (hashes > 255) fail("too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols", start);
        pos_ = end + closing.size();
        for (std::size_t p = content; p < end; ++p) {
            unsigned char b = static_cast<unsigned char>(text_[p]);
            if (b == '\r' && !(p + 1 < end && text_[p + 1] == '\n')) fail("bare CR not allowed in raw string", p);
            if (b >= 0x80 && kind == Quoted::ByteStr) fail("non-ASCII character in raw byte string literal", p);
            if (b == 0 && kind == Quoted::CStr) fail("null characters in C string literals are not supported", p);
        }
        suffix();
        push_literal(start);
    }

    static bool is_digit_or_underscore(std::uint32_t c) { return is_digit(c) || c == '_'; }
    static bool is_hex_or_underscore(std::uint32_t c) { return is_hex_digit(c) || c == '_'; }

    // Decimal digits and underscores; true when there was a digit.
    bool decimal_digits() {
        bool any = false;
        while (is_digit_or_underscore(peek())) any |= bump() != '_';
        return any;
    }
    bool exponent() {
        if (peek() == '-' || peek() == '+') bump();
        return decimal_digits();
    }

    void number(std::size_t start) {
        int base = 10;
        std::uint32_t first = bump();
        if (first == '0' && (peek() == 'b' || peek() == 'o' || peek() == 'x')) {
            std::uint32_t b = bump();
            base = b == 'b' ? 2 : b == 'o' ? 8 : 16;
            std::size_t digits = pos_;
            bool any = false;
            while (base == 16 ? is_hex_or_underscore(peek()) : is_digit_or_underscore(peek())) any |= bump() != '_';
            if (!any) fail("no valid digits found for number", start);
            for (std::size_t i = digits; i < pos_; ++i)
                if (text_[i] != '_' && text_[i] - '0' >= base && base != 16)
                    fail("invalid digit for a base " + std::to_string(base) + " literal", start);
        } else {
            decimal_digits();
        }
        bool is_float = false;
        if (peek() == '.' && peek(1) != '.' && !is_ident_start(peek(1))) {
            bump();
            is_float = true;
            if (is_digit(peek())) {
                decimal_digits();
                if (peek() == 'e' || peek() == 'E') {
                    bump();
                    if (!exponent()) fail("expected at least one digit in exponent", start);
                }
            }
        } else if (base != 16 && (peek() == 'e' || peek() == 'E')) {
            bump();
            is_float = true;
            if (!exponent()) fail("expected at least one digit in exponent", start);
        }
        if (is_float && base != 10) {
            const char* name = base == 2 ? "binary" : base == 8 ? "octal" : "hexadecimal";
            fail(std::string(name) + " float literal is not supported", start);
        }
        suffix();
        push_literal(start);
    }

    State& state_;
    std::string_view text_;
    std::uint32_t base_;
    std::size_t pos_ = 0;
    std::vector<Frame> frames_;
    Prev prev_ = Prev::None;
    std::size_t prev_end_ = 0;
};

}  // namespace

std::shared_ptr<Stream> lex(State& state, std::string_view text, std::string* error) {
    try {
        return Lexer(state, text).run();
    } catch (const LexError& e) {
        *error = e.message + " at byte " + std::to_string(e.at);
        return nullptr;
    }
}

}  // namespace toolgate::native
