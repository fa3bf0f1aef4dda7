// The token cursor: one token of look-ahead, invisible groups opened in place.
#ifndef TOOLGATE_ITER_HPP
#define TOOLGATE_ITER_HPP

#include "host.hpp"
#include "option.hpp"
#include "vec.hpp"

namespace toolgate {

class IterImpl {
public:
    explicit IterImpl(TokenStream stream);

    // The next token, owned by the caller; nothing at the end.
    Option<TokenTree> next();
    // The next token, left in the cursor; valid until the cursor is next used.
    const TokenTree* peek();
    // The next token without opening invisible groups: an invisible group
    // ahead comes whole; those already opened go on yielding their contents.
    Option<TokenTree> next_unopened();

private:
    Vec<StreamIter> stack_;
    Option<TokenTree> peeked_;
};

namespace iter {
IterImpl new_(TokenStream stream);
}  // namespace iter

}  // namespace toolgate

#endif
