// What the selector attributes, `attr` and `cfg!` expand to.
#ifndef TOOLGATE_EXPAND_HPP
#define TOOLGATE_EXPAND_HPP

#include "diagnostics/result.hpp"
#include "host/host.hpp"
#include "macros/attr.hpp"
#include "selectors/expr.hpp"
#include "selectors/msrv.hpp"

namespace toolgate {
namespace expand {

// Whether kept items are marked for clippy's check of the crate's minimum
// release (`#[clippy::msrv = "R"]` or nothing, see `mark_for_clippy`) rather
// than hidden from that check behind the allow attribute. It is on when the
// core is built with TOOLGATE_CLIPPY_MSRV=1 (the cargo feature
// `clippy-msrv`); tests switch it on the calling thread.
#if defined(TOOLGATE_CLIPPY_MSRV) && TOOLGATE_CLIPPY_MSRV
inline thread_local bool clippy_msrv = true;
#else
inline thread_local bool clippy_msrv = false;
#endif

// TOOLGATE_CLIPPY_MSRV=0 (the crate's build without the feature) leaves the
// marks out altogether: `mark_for_clippy`, `clippy_release` and every
// call into msrv.hpp are compiled out, so msrv.cpp need not be built.
#if defined(TOOLGATE_CLIPPY_MSRV) && !TOOLGATE_CLIPPY_MSRV
#define TOOLGATE_CLIPPY_MARKS 0
#else
#define TOOLGATE_CLIPPY_MARKS 1
#endif

// Exactly one selector filling `input`, as `cfg!` reads it; errors are placed
// at the offending tokens.
Result<Expr> read_selector(TokenStream input);
// The selector of the attribute `keyword` with arguments `args`: the keyword,
// then a parenthesized group around the arguments unless they are empty, so
// that `#[since]` and `#[since()]` both read as `since`.
Result<Expr> read_attribute_selector(Str keyword, TokenStream args);

// The selector attribute of `keyword`; a failure becomes the whole output.
TokenStream cfg(const expr::Keyword& keyword, TokenStream args, TokenStream item);
// The item behind the allow attribute (or as `mark_for_clippy` puts it)
// when `keyword(args)` (or `keyword` for empty args) holds, nothing when it
// does not.
Result<TokenStream> try_cfg(const expr::Keyword& keyword, TokenStream args, TokenStream item);
// `#[allow(clippy::incompatible_msrv)]` followed by the item's trees.
TokenStream allow_incompatible_msrv(TokenStream item);
// The release clippy checks a kept item against, where it is above the
// crate's minimum: the least release at or above `minimum` at which
// `selector` holds (msrv::least_release). Nothing where that is the
// minimum itself (or where there is none): the crate's own minimum applies.
Option<ReleaseNumber> clippy_release(const Expr& selector, ReleaseNumber minimum);
// `#[clippy::msrv = "R"]` followed by the item for a release R; the item
// alone for nothing. Where the item's attributes hold a mark already (from a
// gate above on the same item, or its own), the first of them gives way to
// the one mark for the later of the two releases, as clippy rejects two.
TokenStream mark_for_clippy(TokenStream item, const Option<ReleaseNumber>& release);
// `attr`: the item unchanged when the selector is false; else with
// `#[cfg_attr(all(), attributes)]` or `const` added, behind the allow
// attribute. With the marking on there is no allow: the attributes come
// alone, and the `const fn` behind `mark_for_clippy`'s mark for the
// selector's release.
Result<TokenStream> try_attr(AttrArgs args, TokenStream item);
// `cfg!`: the identifier `true` or `false` for the selector `input`.
Result<TokenStream> try_expression(TokenStream input);
// The output, or the compile error that replaces it.
TokenStream or_compile_error(Result<TokenStream> result);

}  // namespace expand
}  // namespace toolgate

#endif
