/*
 * Walks host token arrays with a stack of levels, so that the contents of invisible groups appear
 * inline. Both next() and peek() look for the next visible token, opening groups on the way;
 * peek() keeps the result without stepping, and the following call steps past it and hands it out.
 */
#include "tokens/iter.hpp"

#include "support/move.hpp"

namespace toolgate {

IterImpl::IterImpl(TokenStream stream) : base_(read(toolgate::move(stream))) {}

IterImpl::IterImpl(const Group& group) : base_(group.token() ? read(*group.token()) : read(group.stream())) {}

IterImpl::Level IterImpl::read(TokenStream stream) {
    Level level{nullptr, 0, 0};
    level.count = toolgate::move(stream).read(&level.tokens);
    return level;
}

IterImpl::Level IterImpl::read(const tg_token& group) {
    Level level{nullptr, 0, 0};
    level.count = read_group(group, &level.tokens);
    return level;
}

const tg_token* IterImpl::upcoming_token() {
    for (;;) {
        Level& level = opened_.empty() ? base_ : opened_.back();
        if (level.pos != level.count) return &level.tokens[level.pos];
        if (opened_.empty()) return nullptr;
        // The enclosing level was stepped past this group when it was opened, so reading resumes
        // after it.
        opened_.pop_discard();
    }
}

const tg_token* IterImpl::upcoming_visible() {
    // Invisible groups are opened by pushing a level for their contents, so
    // the depth of nesting costs stack entries, never native recursion.
    for (const tg_token* token = upcoming_token(); token; token = upcoming_token()) {
        if (token_record::kind(*token) != TG_GROUP || token_record::delimiter(*token) != TG_NONE) return token;
        // Step first: after the push, advance() would move the new level instead, and the group
        // would be opened again once its contents ended.
        advance();
        opened_.push(read(*token));
    }
    return nullptr;
}

Option<TokenTree> IterImpl::next() {
    if (peeked_) {
        // The position still rests on the peeked token, in the level that is innermost now.
        advance();
        return peeked_.take();
    }
    const tg_token* token = upcoming_visible();
    if (!token) return Option<TokenTree>();
    advance();
    return TokenTree(token);
}

const TokenTree* IterImpl::peek() {
    if (peeked_) return peeked_.get();
    const tg_token* token = upcoming_visible();
    if (!token) return nullptr;
    peeked_.emplace(TokenTree(token));
    return peeked_.get();
}

Option<TokenTree> IterImpl::next_unopened() {
    if (peeked_) {
        advance();
        // After a peek(), invisible groups ahead are already open, so this gives the first token
        // inside them, not the whole group.
        return peeked_.take();
    }
    const tg_token* token = upcoming_token();
    if (!token) return Option<TokenTree>();
    advance();
    return TokenTree(token);
}

namespace iter {
IterImpl new_(TokenStream stream) {
    return IterImpl(toolgate::move(stream));
}
}  // namespace iter

}  // namespace toolgate
