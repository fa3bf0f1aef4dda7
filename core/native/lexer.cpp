// A lexer for Rust source text that produces the token trees proc_macro
// produces (checked against rustc 1.95 with a probe macro that parses strings
// with `str::parse::<proc_macro::TokenStream>()`):
//
// - `1.34.2` is the literal `1.34`, the punct `.`, the literal `2`; a `.`
//   after digits belongs to the number unless another `.` or an identifier
//   start follows (`1.` and `1.)` are floats, `1..2`, `1.foo`, `1.e3` are not).
// - `r#fn` is one identifier whose text keeps the `r#`.
// - A lifetime `'a` is the punct `'` with Joint spacing and the identifier `a`.
// - A punct is Joint when the next token is punctuation with nothing in
//   between (a lifetime's `'` does not count: `&'a` has `&` Alone).
// - Doc comments `/// x`, `/** x */` become `#` `[doc = " x"]`, inner ones
//   `//!`, `/*!` become `#` `!` `[doc = "..."]`, their text escaped as
//   char::escape_debug does; `////` and `/***` are plain comments.
//
// Deliberately more lenient than rustc: escapes inside literals are checked
// only for their form, and any printable non-ASCII character may appear in
// an identifier. Nesting is kept on an explicit stack, so depth costs no
// native recursion.
#include "lexer.hpp"

#include <utility>
#include <vector>

#include "escape.hpp"

namespace toolgate::native {

namespace {

constexpr std::uint32_t kOpenInvisible = 0xAB;   // «
constexpr std::uint32_t kCloseInvisible = 0xBB;  // »
constexpr std::uint32_t kEnd = 0xFFFFFFFF;

bool is_whitespace(std::uint32_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0x200E || c == 0x200F ||
           c == 0x2028 || c == 0x2029;
}

bool is_ascii_alpha(std::uint32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(std::uint32_t c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(std::uint32_t c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// Printable non-ASCII characters stand in for the Unicode identifier classes.
bool is_printable_non_ascii(std::uint32_t c) {
    if (c < 0x80 || c == kEnd || c == kOpenInvisible || c == kCloseInvisible || is_whitespace(c)) return false;
    std::string utf8;
    encode_utf8(c, &utf8);
    return escape_debug(utf8, false) == utf8;
}

bool is_id_start(std::uint32_t c) { return c == '_' || is_ascii_alpha(c) || is_printable_non_ascii(c); }
bool is_id_continue(std::uint32_t c) { return is_id_start(c) || is_digit(c); }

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

    std::uint32_t peek(std::size_t ahead = 0) const {
        std::size_t p = pos_;
        for (;; --ahead) {
            if (p >= text_.size()) return kEnd;
            std::uint32_t c = decode_utf8(text_, &p);
            if (ahead == 0) return c;
        }
    }
    std::uint32_t bump() {
        if (pos_ >= text_.size()) return kEnd;
        return decode_utf8(text_, &pos_);
    }
    bool eat(std::uint32_t c) {
        if (peek() != c) return false;
        bump();
        return true;
    }
    void eat_while(bool (*pred)(std::uint32_t)) {
        while (pred(peek())) bump();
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
    void push_text(std::uint8_t kind, std::size_t start, std::size_t end) {
        adjoin(start, false);
        Tree t;
        t.kind = kind;
        t.text = state_.keep(std::string(text_.substr(start, end - start)));
        t.span = span(start, end);
        push(std::move(t), end);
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

    void skip_trivia() {
        while (pos_ < text_.size()) {
            std::uint32_t c = peek();
            if (is_whitespace(c)) {
                bump();
            } else if (c == '/' && peek(1) == '/') {
                line_comment();
            } else if (c == '/' && peek(1) == '*') {
                block_comment();
            } else {
                return;
            }
        }
    }

    void line_comment() {
        std::size_t start = pos_;
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        pos_ = end;
        std::string_view body = text_.substr(start + 2, end - start - 2);
        if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
        bool outer = body.size() >= 1 && body[0] == '/' && !(body.size() >= 2 && body[1] == '/');
        bool inner = body.size() >= 1 && body[0] == '!';
        if (outer || inner) doc_comment(inner, body.substr(1), start, end);
    }

    void block_comment() {
        std::size_t start = pos_;
        pos_ += 2;
        int depth = 1;
        while (depth > 0) {
            if (pos_ >= text_.size()) fail("unterminated block comment", start);
            if (text_.compare(pos_, 2, "/*") == 0) {
                ++depth;
                pos_ += 2;
            } else if (text_.compare(pos_, 2, "*/") == 0) {
                --depth;
                pos_ += 2;
            } else {
                ++pos_;
            }
        }
        std::string_view body = text_.substr(start + 2, pos_ - start - 4);
        bool outer = body.size() >= 1 && body[0] == '*' && !(body.size() >= 2 && body[1] == '*') && body != "*";
        bool inner = body.size() >= 1 && body[0] == '!';
        if (outer || inner) doc_comment(inner, body.substr(1), start, pos_);
    }

    // `#[doc = "text"]` (with `!` after `#` for an inner doc comment), every
    // token on the comment's span.
    void doc_comment(bool inner, std::string_view body, std::size_t start, std::size_t end) {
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
            case '(': case '[': case '{': case kOpenInvisible: return open(c, start);
            case ')': case ']': case '}': case kCloseInvisible: return close(c, start);
            case '\'': return quote(start);
            case '"':
                bump();
                return quoted_literal('"', start);
            default: break;
        }
        if (is_digit(c)) return number(start);
        if (is_id_start(c)) return word(start);
        if (is_punct_char(c)) {
            bump();
            return push_punct(c, TG_ALONE, start, pos_, true);
        }
        std::string shown;
        encode_utf8(c, &shown);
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
        encode_utf8(c, &shown);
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

    // An identifier, a raw identifier, or the prefix of a literal.
    void word(std::size_t start) {
        eat_while(is_id_continue);
        std::string_view w = text_.substr(start, pos_ - start);
        std::uint32_t next = peek();
        if (w == "r" && next == '#' && is_id_start(peek(1))) {
            bump();
            std::size_t name = pos_;
            eat_while(is_id_continue);
            std::string_view n = text_.substr(name, pos_ - name);
            if (n == "_" || n == "self" || n == "super" || n == "crate" || n == "Self")
                fail("`" + std::string(n) + "` cannot be a raw identifier", start);
            return push_text(TG_IDENT, start, pos_);
        }
        if ((w == "r" || w == "br" || w == "cr") && (next == '"' || next == '#')) return raw_string(start);
        if ((w == "b" || w == "c") && next == '"') {
            bump();
            return quoted_literal('"', start);
        }
        if (w == "b" && next == '\'') {
            bump();
            return quoted_literal('\'', start);
        }
        if (next == '"' || next == '\'') fail("prefix `" + std::string(w) + "` is unknown", start);
        push_text(TG_IDENT, start, pos_);
    }

    void suffix() {
        if (is_id_start(peek())) eat_while(is_id_continue);
    }

    // A lifetime or a character literal; the opening quote is next.
    void quote(std::size_t start) {
        std::uint32_t first = peek(1);
        if (first == '\'' && peek(2) == '\'') fail("character constant must be escaped: `'`", start);
        bool can_be_lifetime = peek(2) != '\'' && (is_id_start(first) || is_digit(first));
        if (!can_be_lifetime) {
            bump();
            return quoted_literal('\'', start);
        }
        bump();
        std::size_t name = pos_;
        bump();
        eat_while(is_id_continue);
        if (peek() == '\'') fail("character literal may only contain one codepoint", start);
        if (is_digit(first)) fail("lifetimes cannot start with a number", start);
        push_punct('\'', TG_JOINT, start, name, false);
        push_text(TG_IDENT, name, pos_);
    }

    // A string (`quote` is `"`) or character (`'`) literal, with any prefix
    // and the opening quote already read.
    void quoted_literal(std::uint32_t quote, std::size_t start) {
        std::size_t chars = 0;
        for (;;) {
            std::uint32_t c = bump();
            if (c == kEnd)
                fail(quote == '"' ? "unterminated double quote string" : "unterminated character literal", start);
            if (c == quote) break;
            if (quote == '\'' && c == '\n') fail("unterminated character literal", start);
            if (c == '\\') escape(quote, start);
            ++chars;
        }
        if (quote == '\'' && chars != 1)
            fail(chars == 0 ? "empty character literal" : "character literal may only contain one codepoint", start);
        suffix();
        push_text(TG_LITERAL, start, pos_);
    }

    void escape(std::uint32_t quote, std::size_t start) {
        std::uint32_t c = bump();
        switch (c) {
            case 'n': case 'r': case 't': case '\\': case '0': case '\'': case '"': return;
            case '\n':
                if (quote == '"') {
                    eat_while(is_whitespace);
                    return;
                }
                break;
            case 'x':
                if (is_hex_digit(bump()) && is_hex_digit(bump())) return;
                fail("numeric character escape is too short", start);
            case 'u':
                if (bump() == '{' && is_hex_digit(peek())) {
                    while (is_hex_digit(peek()) || peek() == '_') bump();
                    if (bump() == '}') return;
                }
                fail("invalid unicode character escape", start);
            default: break;
        }
        fail("unknown character escape", start);
    }

    // r"..." r#"..."#, also with b or c before the r.
    void raw_string(std::size_t start) {
        std::size_t hashes = 0;
        while (eat('#')) ++hashes;
        if (!eat('"')) fail("found invalid character; only `#` is allowed in raw string delimitation", start);
        if (hashes > 255) fail("too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols", start);
        std::string closing = "\"" + std::string(hashes, '#');
        std::size_t end = text_.find(closing, pos_);
        if (end == std::string_view::npos) fail("unterminated raw string", start);
        pos_ = end + closing.size();
        suffix();
        push_text(TG_LITERAL, start, pos_);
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
        if (peek() == '.' && peek(1) != '.' && !is_id_start(peek(1))) {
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
        push_text(TG_LITERAL, start, pos_);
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
