#include "expr.hpp"

#include <utility>

#include "token.hpp"

namespace toolgate {

using Kind = Expr::Kind;
using Node = Expr::Node;

namespace {

constexpr Str KEYWORD_LIST =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";

struct Keyword {
    Str text;
    Kind kind;  // the form the keyword starts
};

// Compared in this order; `stable` and `nightly` start Release and Date when a
// group follows them.
constexpr Keyword KEYWORDS[] = {
    {"stable", Kind::Stable}, {"beta", Kind::Beta}, {"nightly", Kind::Nightly}, {"since", Kind::Since},
    {"before", Kind::Before}, {"not", Kind::Not},   {"any", Kind::Any},         {"all", Kind::All},
};

constexpr Bound NO_ARG = Bound::Stable(Release{0, false, 0});

// A node of a leaf form, read from its keyword on: `stable` or `nightly`,
// with or without a group, or `since` or `before` with theirs. The node's
// place in the tree is filled in by the caller.
struct Leaf {
    Kind kind;
    Bound arg;
};

// Skips one optional `,`, then requires the end of the group.
Result<void> finish_group(IterImpl& inner) {
    token::parse_optional_punct(inner, ',');
    return token::parse_end(inner);
}

Result<Leaf> parse_stable(IterImpl& cursor) {
    Option<Group> paren = token::parse_optional_paren(cursor);
    if (!paren) return Leaf{Kind::Stable, NO_ARG};
    IterImpl inner(paren->stream());
    TG_TRY(Release release, release::parse(paren.take(), inner));
    TG_CHECK(finish_group(inner));
    return Leaf{Kind::Release, Bound::Stable(release)};
}

Result<Leaf> parse_nightly(IterImpl& cursor) {
    Option<Group> paren = token::parse_optional_paren(cursor);
    if (!paren) return Leaf{Kind::Nightly, NO_ARG};
    IterImpl inner(paren->stream());
    TG_TRY(Date date, date::parse(paren.take(), inner));
    TG_CHECK(finish_group(inner));
    return Leaf{Kind::Date, Bound::Nightly(date)};
}

// `since(bound)` or `before(bound)`, the keyword already read.
Result<Leaf> parse_since_or_before(Kind kind, const Ident& keyword, IterImpl& cursor) {
    TG_TRY(Group paren, token::parse_paren(cursor, keyword));
    IterImpl inner(paren.stream());
    TG_TRY(Bound bound, bound::parse(std::move(paren), inner));
    TG_CHECK(finish_group(inner));
    return Leaf{kind, bound};
}

// A `not`, `any` or `all` whose parentheses are being read.
struct Frame {
    IterImpl inner;
    std::size_t node;
};

// Builds the tree in pre-order. A selector nested in `not(...)`, `any(...)`
// or `all(...)` is read by pushing a frame for the enclosing group instead of
// recursing, in the same order of token reads as the recursive grammar.
class Parser {
public:
    explicit Parser(IterImpl& outer) : outer_(outer) {}

    Result<Vec<Node>> run() {
        // Each turn reads one selector from the current cursor: a leaf
        // completes at once, a `not`, `any` or `all` opens a frame whose first
        // selector is read next (or completes at once, for an empty list).
        for (;;) {
            TG_TRY(bool completed, begin_selector());
            // Hand each completed selector to its enclosing frames until one
            // wants another selector, or the outermost one has been read.
            while (completed) {
                if (frames_.empty()) return std::move(nodes_);
                TG_TRY(bool closed, after_child());
                completed = closed;
            }
        }
    }

private:
    IterImpl& cursor() { return frames_.empty() ? outer_ : frames_.back().inner; }

    std::size_t parent() { return frames_.empty() ? Expr::NO_PARENT : frames_.back().node; }

    void push_leaf(Leaf leaf) {
        std::size_t index = nodes_.size();
        nodes_.push(Node{leaf.kind, parent(), index + 1, leaf.arg});
    }

    // Reads one selector's keyword and what it needs at once. True when the
    // selector is complete; false when a frame was opened and its first
    // selector is due.
    Result<bool> begin_selector() {
        IterImpl& in = cursor();
        Option<TokenTree> token = in.next();
        if (!token) return Error::new_(Span::call_site(), KEYWORD_LIST);
        const Ident* ident = token->ident();
        if (!ident) return Error::new_(token->span(), KEYWORD_LIST);
        Str text = ident->text();
        const Keyword* keyword = nullptr;
        for (const Keyword& k : KEYWORDS) {
            if (text == k.text) {
                keyword = &k;
                break;
            }
        }
        if (!keyword) return Error::new_(ident->span(), KEYWORD_LIST);

        switch (keyword->kind) {
            case Kind::Stable: {
                TG_TRY(Leaf leaf, parse_stable(in));
                push_leaf(leaf);
                return true;
            }
            case Kind::Beta: push_leaf(Leaf{Kind::Beta, NO_ARG}); return true;
            case Kind::Nightly: {
                TG_TRY(Leaf leaf, parse_nightly(in));
                push_leaf(leaf);
                return true;
            }
            case Kind::Since:
            case Kind::Before: {
                TG_TRY(Leaf leaf, parse_since_or_before(keyword->kind, *ident, in));
                push_leaf(leaf);
                return true;
            }
            default: break;  // Not, Any, All
        }
        TG_TRY(Group paren, token::parse_paren(in, *ident));
        std::size_t index = nodes_.size();
        nodes_.push(Node{keyword->kind, parent(), index + 1, NO_ARG});
        frames_.push(Frame{IterImpl(paren.stream()), index});
        // A list reads its first selector only if a token is there.
        if (keyword->kind != Kind::Not && !frames_.back().inner.peek()) return close_frame();
        return false;
    }

    // The step after a selector inside the innermost frame. True when that
    // frame's selector is now complete; false when another selector is due.
    Result<bool> after_child() {
        Frame& frame = frames_.back();
        if (nodes_[frame.node].kind == Kind::Not) {
            TG_CHECK(finish_group(frame.inner));
            return close_frame();
        }
        if (!frame.inner.peek()) return close_frame();
        TG_CHECK(token::parse_punct(frame.inner, ','));
        if (!frame.inner.peek()) return close_frame();
        return false;
    }

    bool close_frame() {
        nodes_[frames_.back().node].end = nodes_.size();
        frames_.pop_discard();
        return true;
    }

    IterImpl& outer_;
    Vec<Node> nodes_;
    Vec<Frame> frames_;
};

// A node without children: every leaf form, and the empty lists.
bool decide(const Node& node, Version version) {
    Channel::Kind channel = version.channel.kind();
    switch (node.kind) {
        case Kind::Stable: return channel == Channel::Kind::Stable;
        case Kind::Beta: return channel == Channel::Kind::Beta;
        case Kind::Nightly: return channel == Channel::Kind::Nightly || channel == Channel::Kind::Dev;
        case Kind::Date: return channel == Channel::Kind::Nightly && version.channel.date() == node.date();
        case Kind::Since: return node.bound().at_or_after(version);
        case Kind::Before: return node.bound().before(version);
        case Kind::Release: {
            Release release = node.release();
            return channel == Channel::Kind::Stable && version.minor == release.minor &&
                   (!release.has_patch || version.patch == release.patch);
        }
        case Kind::Any: return false;
        case Kind::Not:
        case Kind::All: break;
    }
    return true;
}

}  // namespace

bool Expr::evaluate(Version version, std::size_t* visited) const {
    // Goes down to a node without children and decides it, then carries the
    // value up through the parents until a list that the value does not
    // decide sends the walk down its next child. Parent and end indices stand
    // in for a stack, so nothing is allocated.
    std::size_t index = 0;
    for (;;) {
        if (visited) ++*visited;
        if (nodes_[index].end > index + 1) {
            index += 1;
            continue;
        }
        bool value = decide(nodes_[index], version);
        for (;;) {
            const Node& child = nodes_[index];
            if (child.parent == NO_PARENT) return value;
            const Node& parent = nodes_[child.parent];
            std::size_t next = child.end;
            if (parent.kind == Kind::Not) {
                value = !value;
            } else if (value != (parent.kind == Kind::Any) && next != parent.end) {
                // Any goes on after a false child, All after a true one.
                index = next;
                break;
            }
            index = child.parent;
        }
    }
}

namespace {

// The tokens of printed selector text. Anything else a stream can print (a
// raw identifier, a suffix, a string, a date, a comment marker) is Other.
struct TextToken {
    enum class Kind : std::uint8_t { Ident, Number, Punct, End, Other };
    Kind kind;
    Str text;
};

class TextLexer {
public:
    explicit TextLexer(Str text) : text_(text) {}

    TextToken next() {
        TextToken token = peek();
        pos_ = after_;
        return token;
    }

    TextToken peek() {
        std::size_t at = pos_;
        while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\n' || text_[at] == '\t')) ++at;
        std::size_t start = at;
        if (at == text_.size()) return token(TextToken::Kind::End, start, at);
        char c = text_[at];
        if (c == '(' || c == ')' || c == ',' || c == '.') return token(TextToken::Kind::Punct, start, at + 1);
        if (is_digit(c)) {
            // As the compiler's lexer: digits, then `.` and digits once.
            while (at < text_.size() && is_digit(text_[at])) ++at;
            if (at + 1 < text_.size() && text_[at] == '.' && is_digit(text_[at + 1])) {
                ++at;
                while (at < text_.size() && is_digit(text_[at])) ++at;
            }
            // A suffix, an exponent or `1.` ending in its full stop.
            if (at < text_.size() && (is_word(text_[at]) || (text_[at] == '.' && !followed_by_digit(at))))
                return token(TextToken::Kind::Other, start, at);
            return token(TextToken::Kind::Number, start, at);
        }
        if (is_word(c)) {
            while (at < text_.size() && (is_word(text_[at]) || is_digit(text_[at]))) ++at;
            return token(TextToken::Kind::Ident, start, at);
        }
        return token(TextToken::Kind::Other, start, at + 1);
    }

    bool next_is(char punct) {
        TextToken token = peek();
        return token.kind == TextToken::Kind::Punct && token.text[0] == punct;
    }

    bool skip(char punct) {
        if (!next_is(punct)) return false;
        next();
        return true;
    }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    static bool is_word(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool followed_by_digit(std::size_t at) const { return at + 1 < text_.size() && is_digit(text_[at + 1]); }
    TextToken token(TextToken::Kind kind, std::size_t start, std::size_t end) {
        after_ = end;
        return TextToken{kind, text_.substr(start, end - start)};
    }

    Str text_;
    std::size_t pos_ = 0;
    std::size_t after_ = 0;
};

// `1.MINOR[.PATCH]` up to the closing `)` of since, before or stable, which
// is consumed with an optional `,` before it.
Option<Release> text_release(TextLexer& lexer) {
    TextToken first = lexer.next();
    if (first.kind != TextToken::Kind::Number) return Option<Release>();
    Option<Release> release;
    if (lexer.skip('.')) {
        TextToken patch = lexer.next();
        if (patch.kind != TextToken::Kind::Number) return Option<Release>();
        release = release::from_literals(first.text, &patch.text);
    } else {
        release = release::from_literals(first.text, nullptr);
    }
    lexer.skip(',');
    if (!lexer.skip(')')) return Option<Release>();
    return release;
}

}  // namespace

namespace expr {
Result<Expr> parse(IterImpl& cursor) {
    TG_TRY(Vec<Node> nodes, Parser(cursor).run());
    return Expr(std::move(nodes));
}

Option<Expr> parse_text(Str text) {
    // The grammar of Parser, over text, with the same frames in place of
    // recursion; any departure from it gives nothing.
    TextLexer lexer(text);
    Vec<Node> nodes;
    Vec<std::size_t> open;  // the not, any and all nodes whose `(` was read
    for (;;) {
        TextToken word = lexer.next();
        if (word.kind != TextToken::Kind::Ident) return Option<Expr>();
        const Keyword* keyword = nullptr;
        for (const Keyword& k : KEYWORDS) {
            if (word.text == k.text) {
                keyword = &k;
                break;
            }
        }
        if (!keyword) return Option<Expr>();
        std::size_t parent = open.empty() ? Expr::NO_PARENT : open.back();
        std::size_t index = nodes.size();
        bool completed = true;
        switch (keyword->kind) {
            case Kind::Stable:
            case Kind::Since:
            case Kind::Before: {
                bool stable = keyword->kind == Kind::Stable;
                if (stable && !lexer.next_is('(')) {
                    nodes.push(Node{Kind::Stable, parent, index + 1, NO_ARG});
                    break;
                }
                // A release only: a date is left to the token parser.
                if (!lexer.skip('(')) return Option<Expr>();
                Option<Release> release = text_release(lexer);
                if (!release) return Option<Expr>();
                nodes.push(Node{stable ? Kind::Release : keyword->kind, parent, index + 1, Bound::Stable(*release)});
                break;
            }
            case Kind::Beta: nodes.push(Node{Kind::Beta, parent, index + 1, NO_ARG}); break;
            case Kind::Nightly:
                if (lexer.next_is('(')) return Option<Expr>();
                nodes.push(Node{Kind::Nightly, parent, index + 1, NO_ARG});
                break;
            default:  // Not, Any, All
                if (!lexer.skip('(')) return Option<Expr>();
                nodes.push(Node{keyword->kind, parent, index + 1, NO_ARG});
                open.push(std::size_t{index});
                completed = keyword->kind != Kind::Not && lexer.skip(')');
                if (completed) open.pop_discard();
                break;
        }
        // Close the groups the completed selector finishes, as after_child.
        while (completed) {
            if (open.empty()) {
                if (lexer.next().kind != TextToken::Kind::End) return Option<Expr>();
                return Expr(std::move(nodes));
            }
            Node& frame = nodes[open.back()];
            if (frame.kind == Kind::Not) {
                lexer.skip(',');
                if (!lexer.skip(')')) return Option<Expr>();
            } else if (!lexer.skip(')')) {
                if (!lexer.skip(',')) return Option<Expr>();
                completed = lexer.skip(')');
            }
            if (completed) {
                frame.end = nodes.size();
                open.pop_discard();
            }
        }
    }
}
}  // namespace expr

}  // namespace toolgate
