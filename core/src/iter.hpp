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
    // Appends every token not yet taken to `out`, leaving the invisible groups
    // still ahead unopened, so that macro fragments reach the compiler whole.
    // Groups already opened stay opened: their remaining contents come first.
    void append_rest(TokenStream& out);

private:
    Vec<StreamIter> stack_;
    Option<TokenTree> peeked_;
};

namespace iter {
IterImpl new_(TokenStream stream);
}  // namespace iter

}  // namespace toolgate

#endif
