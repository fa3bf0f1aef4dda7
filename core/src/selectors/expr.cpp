#include "selectors/expr.hpp"

#include "selectors/parser.hpp"
#include "support/move.hpp"

namespace toolgate {

using Kind = Expr::Kind;
using Node = Expr::Node;

namespace {

static_assert(sizeof(Node) == 24, "a node is its kind, two 32-bit indices and its bound");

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

Result<Vec<Expr::Node>> Parser::run() {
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

Result<bool> Parser::push_leaf(leaf::Leaf leaf) {
    std::size_t index = nodes_.size();
    if (index >= Expr::MAX_NODES) return out_of_memory();
    auto end = static_cast<Expr::Index>(index + 1);
    if (!nodes_.push(Expr::Node{leaf.kind, parent(), end, leaf.arg})) return out_of_memory();
    return true;
}

Result<bool> Parser::begin_selector() {
    IterImpl& in = cursor();
    Option<TokenTree> token = in.next();
    if (!token) return Error::new_(Span::call_site(), KEYWORD_LIST.str());
    const Ident* ident = token->ident();
    if (!ident) return Error::new_(token->span(), KEYWORD_LIST.str());
    Str text = ident->text();
    const Keyword* keyword = nullptr;
    for (const Keyword& k : KEYWORDS) {
        // Lengths first: most keywords differ in length.
        if (text.size() == k.text.size() && text == k.text) {
            keyword = &k;
            break;
        }
    }
    if (!keyword) return Error::new_(ident->span(), KEYWORD_LIST.str());

    switch (keyword->kind) {
        case Kind::Stable: {
            TG_TRY(leaf::Leaf leaf, leaf::parse_stable(in));
            return push_leaf(leaf);
        }
        case Kind::Beta: return push_leaf(leaf::Leaf{Kind::Beta, leaf::NO_ARG});
        case Kind::Nightly: {
            TG_TRY(leaf::Leaf leaf, leaf::parse_nightly(in));
            return push_leaf(leaf);
        }
        case Kind::Since:
        case Kind::Before: {
            TG_TRY(leaf::Leaf leaf, leaf::parse_since_or_before(keyword->kind, *ident, in));
            return push_leaf(leaf);
        }
        default: break;  // Not, Any, All
    }
    return open_list(keyword->kind, *ident, in);
}

Result<Expr> parse(IterImpl& cursor) {
    TG_TRY(Vec<Node> nodes, Parser(cursor).run());
    return Expr(toolgate::move(nodes));
}
}  // namespace expr

}  // namespace toolgate
