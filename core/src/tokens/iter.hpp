// The token cursor: one token of look-ahead, invisible groups opened in place.
#ifndef TOOLGATE_ITER_HPP
#define TOOLGATE_ITER_HPP

#include "support/base.hpp"

#include "host/host.hpp"
#include "support/option.hpp"
#include "support/vec.hpp"

namespace toolgate {

class IterImpl {
public:
    // Over the trees of `stream`, read from the host in one call.
    explicit IterImpl(TokenStream stream);
    // Over the contents of `group`: one host call for a group read with its
    // stream, as every group the cursor hands out is.
    explicit IterImpl(const Group& group);

    // The next token, owned by the caller; nothing at the end.
    Option<TokenTree> next();
    // The next token, left in the cursor; valid until the cursor is next used.
    const TokenTree* peek();
    // The next token without opening invisible groups: an invisible group
    // ahead comes whole; those already opened go on yielding their contents.
    Option<TokenTree> next_unopened();

private:
    // One stream's tokens as the host read them, and how far the cursor is.
    struct Level {
        const tg_token* tokens;
        std::size_t count;
        std::size_t pos;
    };
    static Level read(TokenStream stream);
    static Level read(const tg_token& group);
    // The next token of the innermost level, leaving levels that are done,
    // and left where it is; null at the end.
    const tg_token* upcoming_token();
    // As upcoming_token, with the invisible groups ahead opened.
    const tg_token* upcoming_visible();
    // Steps past the token that upcoming_token gave.
    void advance() { ++(opened_.empty() ? base_ : opened_.back()).pos; }

    // The stream the cursor was made for, and the invisible groups opened
    // inside it, innermost last; most cursors never open one.
    Level base_;
    Vec<Level> opened_;
    // The token that `peek` gave, made into a tree but not yet stepped past.
    Option<TokenTree> peeked_;
};

namespace iter {
IterImpl new_(TokenStream stream);
}  // namespace iter

}  // namespace toolgate

#endif
