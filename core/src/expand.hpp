// What the selector attributes, `attr` and `cfg!` expand to.
#ifndef TOOLGATE_EXPAND_HPP
#define TOOLGATE_EXPAND_HPP

#include "attr.hpp"
#include "expr.hpp"
#include "host.hpp"
#include "result.hpp"

namespace toolgate {
namespace expand {

// Exactly one selector filling `input`, as `cfg!` reads it; errors are placed
// at the offending tokens.
Result<Expr> read_selector(TokenStream input);
// The selector of the attribute `keyword` with arguments `args`: the keyword,
// then a parenthesized group around the arguments unless they are empty, so
// that `#[since]` and `#[since()]` both read as `since`.
Result<Expr> read_attribute_selector(Str keyword, TokenStream args);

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
