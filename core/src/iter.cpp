#include "iter.hpp"

#include <utility>

namespace toolgate {

IterImpl::IterImpl(TokenStream stream) { push_stream(std::move(stream)); }

IterImpl::IterImpl(const Group& group) {
    if (const tg_token* token = group.token()) {
        const tg_token* tokens = nullptr;
        std::size_t count = read_group(*token, &tokens);
        stack_.push(Level{tokens, count, 0});
    } else {
        push_stream(group.stream());
    }
}

void IterImpl::push_stream(TokenStream stream) {
    const tg_token* tokens = nullptr;
    std::size_t count = std::move(stream).read(&tokens);
    stack_.push(Level{tokens, count, 0});
}

Option<TokenTree> IterImpl::next() {
    if (peeked_) return peeked_.take();
    // Invisible groups are opened by pushing a level for their contents, so
    // the depth of nesting costs stack entries, never native recursion.
    while (!stack_.empty()) {
        Level& level = stack_.back();
        if (level.pos == level.count) {
            stack_.pop_discard();
            continue;
        }
        const tg_token* token = &level.tokens[level.pos++];
        if (token->kind == TG_GROUP && token->delimiter == TG_NONE) {
            const tg_token* tokens = nullptr;
            std::size_t count = read_group(*token, &tokens);
            stack_.push(Level{tokens, count, 0});
            continue;
        }
        return TokenTree(token);
    }
    return Option<TokenTree>();
}

const TokenTree* IterImpl::peek() {
    if (!peeked_) peeked_ = next();
    return peeked_.get();
}

namespace iter {
IterImpl new_(TokenStream stream) { return IterImpl(std::move(stream)); }
}  // namespace iter

}  // namespace toolgate
