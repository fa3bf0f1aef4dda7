#include "selectors/expr.hpp"

#include "selectors/leaf.hpp"
#include "support/move.hpp"
#include "tokens/token.hpp"

namespace toolgate {

using Kind = Expr::Kind;
using Node = Expr::Node;
using expr::Keyword;
using expr::KEYWORDS;
using leaf::finish_group;
using leaf::Leaf;
using leaf::NO_ARG;
using leaf::parse_nightly;
using leaf::parse_since_or_before;
using leaf::parse_stable;

namespace {

static_assert(sizeof(Node) == 24, "a node is its kind, two 32-bit indices and its bound");

// A `not`, `any` or `all` whose parentheses are being read.
struct Frame {
    IterImpl inner;
    Expr::Index node;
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
                if (frames_.empty()) return toolgate::move(nodes_);
                TG_TRY(bool closed, after_child());
                completed = closed;
            }
        }
    }

private:
    IterImpl& cursor() { return frames_.empty() ? outer_ : frames_.back().inner; }

    Expr::Index parent() { return frames_.empty() ? Expr::NO_PARENT : frames_.back().node; }

    // The later steps index the nodes and frames, so a node or frame that
    // could not be stored ends the parse (the entry then reports the lack
    // of memory), as does a tree of more nodes than an index can number.
    static Error out_of_memory() { return Error::new_(Span::call_site(), "out of memory"); }

    Result<bool> push_leaf(Leaf leaf) {
        std::size_t index = nodes_.size();
        if (index >= Expr::MAX_NODES) return out_of_memory();
        auto end = static_cast<Expr::Index>(index + 1);
        if (!nodes_.push(Node{leaf.kind, parent(), end, leaf.arg})) return out_of_memory();
        return true;
    }

    // Reads one selector's keyword and what it needs at once. True when the
    // selector is complete; false when a frame was opened and its first
    // selector is due.
    Result<bool> begin_selector() {
        IterImpl& in = cursor();
        Option<TokenTree> token = in.next();
        if (!token) return Error::new_(Span::call_site(), expr::KEYWORD_LIST.str());
        const Ident* ident = token->ident();
        if (!ident) return Error::new_(token->span(), expr::KEYWORD_LIST.str());
        Str text = ident->text();
        const Keyword* keyword = nullptr;
        for (const Keyword& k : KEYWORDS) {
            // Lengths first: most keywords differ in length, and at -Og each
            // text comparison is a call.
            if (text.size() == k.text.size() && text == k.text) {
                keyword = &k;
                break;
            }
        }
        if (!keyword) return Error::new_(ident->span(), expr::KEYWORD_LIST.str());

        switch (keyword->kind) {
            case Kind::Stable: {
                TG_TRY(Leaf leaf, parse_stable(in));
                return push_leaf(leaf);
            }
            case Kind::Beta: return push_leaf(Leaf{Kind::Beta, NO_ARG});
            case Kind::Nightly: {
                TG_TRY(Leaf leaf, parse_nightly(in));
                return push_leaf(leaf);
            }
            case Kind::Since:
            case Kind::Before: {
                TG_TRY(Leaf leaf, parse_since_or_before(keyword->kind, *ident, in));
                return push_leaf(leaf);
            }
            default: break;  // Not, Any, All
        }
        TG_TRY(Group paren, token::parse_paren(in, *ident));
        std::size_t index = nodes_.size();
        if (index >= Expr::MAX_NODES) return out_of_memory();
        auto node = static_cast<Expr::Index>(index);
        if (!nodes_.push(Node{keyword->kind, parent(), node + 1, NO_ARG})) return out_of_memory();
        if (!frames_.push(Frame{IterImpl(paren), node})) return out_of_memory();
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
        nodes_[frames_.back().node].end = static_cast<Expr::Index>(nodes_.size());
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

namespace expr {
constexpr FixedMessage<detail::one_of_size(KEYWORDS)> KEYWORD_LIST = expected_one_of<KEYWORDS>();

Result<Expr> parse(IterImpl& cursor) {
    TG_TRY(Vec<Node> nodes, Parser(cursor).run());
    return Expr(toolgate::move(nodes));
}
}  // namespace expr

}  // namespace toolgate
