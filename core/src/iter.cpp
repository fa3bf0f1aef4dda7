/*
 * Walks a token stream one token at a time with one token of look-ahead, splicing the contents of
 * invisible groups into their surroundings. Each open level is a position in a token array read
 * from the host in one call; next() works on the innermost level and falls back outwards as levels
 * run out.
 */
#include "iter.hpp"

#include <utility>

namespace toolgate {

IterImpl::IterImpl(TokenStream stream) : base_(read(std::move(stream))) {}

IterImpl::IterImpl(const Group& group)
    : base_(group.token() ? read(*group.token()) : read(group.stream())) {}

IterImpl::Level IterImpl::read(TokenStream stream) {
    Level level{nullptr, 0, 0};
    level.count = std::move(stream).read(&level.tokens);
    return level;
}

IterImpl::Level IterImpl::read(const tg_token& group) {
    Level level{nullptr, 0, 0};
    level.count = read_group(group, &level.tokens);
    return level;
}

Option<TokenTree> IterImpl::next() {
    if (peeked_) return peeked_.take();
    // Invisible groups are opened by pushing a level for their contents, so
    // the depth of nesting costs stack entries, never native recursion.
    for (;;) {
        Level& level = opened_.empty() ? base_ : opened_.back();
        if (level.pos == level.count) {
            if (opened_.empty()) return Option<TokenTree>();
            opened_.pop_discard();
            continue;
        }
        // The position moves past the group before its level is pushed, so popping that level
        // resumes after the group. An empty invisible group is pushed, popped at once and yields
        // nothing.
        const tg_token* token = &level.tokens[level.pos++];
        if (token->kind == TG_GROUP && token->delimiter == TG_NONE) {
            opened_.push(read(*token));
            continue;
        }
        return TokenTree(token);
    }
}

const TokenTree* IterImpl::peek() {
    // Repeated peeks return the same token, until next() takes it out of peeked_.
    if (!peeked_) peeked_ = next();
    return peeked_.get();
}

namespace iter {
IterImpl new_(TokenStream stream) { return IterImpl(std::move(stream)); }
}  // namespace iter

}  // namespace toolgate
