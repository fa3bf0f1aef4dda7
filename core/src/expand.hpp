// What the selector attributes, `attr` and `cfg!` expand to.
#ifndef TOOLGATE_EXPAND_HPP
#define TOOLGATE_EXPAND_HPP

#include "attr.hpp"
#include "host.hpp"
#include "result.hpp"

namespace toolgate {
namespace expand {

// The selector attribute named `keyword`; a failure becomes the whole output.
TokenStream cfg(Str keyword, TokenStream args, TokenStream item);
// The item behind the allow attribute when `keyword(args)` (or `keyword` for
// empty args) holds, nothing when it does not.
Result<TokenStream> try_cfg(Str keyword, TokenStream args, TokenStream item);
// `#[allow(clippy::incompatible_msrv)]` followed by the item's trees.
TokenStream allow_incompatible_msrv(TokenStream item);
// `attr`: the item unchanged when the selector is false; else behind the
// allow attribute, with `#[cfg_attr(all(), attributes)]` or `const` added.
Result<TokenStream> try_attr(AttrArgs args, TokenStream item);
// `cfg!`: the identifier `true` or `false` for the selector `input`.
Result<TokenStream> try_expression(TokenStream input);
// The output, or the compile error that replaces it.
TokenStream or_compile_error(Result<TokenStream> result);

}  // namespace expand
}  // namespace toolgate

#endif
