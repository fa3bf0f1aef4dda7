#include "iter.hpp"

#include <utility>

namespace toolgate {

IterImpl::IterImpl(TokenStream stream) { stack_.push(std::move(stream).into_iter()); }

Option<TokenTree> IterImpl::next() {
    if (peeked_) return peeked_.take();
    // Invisible groups are opened by pushing an iterator over their contents,
    // so the depth of nesting costs stack entries, never native recursion.
    while (!stack_.empty()) {
        Option<TokenTree> tree = stack_.back().next();
        if (!tree) {
            stack_.pop_discard();
            continue;
        }
        if (tree->is_group(Delimiter::None)) {
            TokenStream inner = tree->group()->stream();
            tree.reset();
            stack_.push(std::move(inner).into_iter());
            continue;
        }
        return tree;
    }
    return Option<TokenTree>();
}

const TokenTree* IterImpl::peek() {
    peeked_ = next();
    return peeked_.get();
}

Option<TokenTree> IterImpl::next_unopened() {
    if (peeked_) return peeked_.take();
    while (!stack_.empty()) {
        Option<TokenTree> tree = stack_.back().next();
        if (tree) return tree;
        stack_.pop_discard();
    }
    return Option<TokenTree>();
}

namespace iter {
IterImpl new_(TokenStream stream) { return IterImpl(std::move(stream)); }
}  // namespace iter

}  // namespace toolgate
