// What the selector attributes and `attr` expand to.
#ifndef TOOLGATE_EXPAND_HPP
#define TOOLGATE_EXPAND_HPP

#include "attr.hpp"
#include "host.hpp"
#include "result.hpp"

namespace toolgate {
namespace expand {

// The selector attribute named `keyword`; a failure becomes the whole output.
TokenStream cfg(Str keyword, TokenStream args, TokenStream item);
Result<TokenStream> try_cfg(Str keyword, TokenStream args, TokenStream item);
// `#[allow(clippy::incompatible_msrv)]` followed by the item's trees.
TokenStream allow_incompatible_msrv(TokenStream item);
Result<TokenStream> try_attr(AttrArgs args, TokenStream item);

}  // namespace expand
}  // namespace toolgate

#endif
