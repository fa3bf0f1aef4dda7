/*
 * Handles the selectors that hold others, keeping open ones on frames_ instead of recursing. A
 * true result tells run() that a selector is complete, false that another must be read.
 */
#include "selectors/parser.hpp"
#include "tokens/token.hpp"

namespace toolgate {
namespace expr {

using Kind = Expr::Kind;

Result<bool> Parser::open_list(Kind kind, const Ident& keyword, IterImpl& in) {
    TG_TRY(Group paren, token::parse_paren(in, keyword));
    std::size_t index = nodes_.size();
    if (index >= Expr::MAX_NODES) return out_of_memory();
    auto node = static_cast<Expr::Index>(index);
    // The end is provisional until close_frame sets it.
    if (!nodes_.push(Expr::Node{kind, parent(), node + 1, leaf::NO_ARG})) return out_of_memory();
    if (!frames_.push(Frame{IterImpl(paren), node})) return out_of_memory();
    // A list reads its first selector only if a token is there.
    if (kind != Kind::Not && !frames_.back().inner.peek()) return close_frame();
    return false;
}

Result<bool> Parser::after_child() {
    Frame& frame = frames_.back();
    if (nodes_[frame.node].kind == Kind::Not) {
        TG_CHECK(leaf::finish_group(frame.inner));
        return close_frame();
    }
    if (!frame.inner.peek()) return close_frame();
    TG_CHECK(token::parse_punct(frame.inner, ','));
    // A trailing comma also closes the list.
    if (!frame.inner.peek()) return close_frame();
    return false;
}

bool Parser::close_frame() {
    // Every descendant has been pushed by now, so the size is one past the last: any(stable, beta)
    // at node 0 gets end 3.
    nodes_[frames_.back().node].end = static_cast<Expr::Index>(nodes_.size());
    frames_.pop_discard();
    return true;
}

}  // namespace expr
}  // namespace toolgate
