// Inserting `const` into a function item ahead of its qualifiers.
#ifndef TOOLGATE_CONSTFN_HPP
#define TOOLGATE_CONSTFN_HPP

#include "support/base.hpp"

#include "diagnostics/result.hpp"
#include "host/host.hpp"

namespace toolgate {

// How far the scan has come into a run of function qualifiers; a run only
// climbs: `async`, `gen`, `unsafe` (or `safe`, in an `unsafe extern` block),
// `extern`, then the ABI literal after `extern`.
enum class Qualifiers : std::uint8_t { Plain = 0, Async = 1, Gen = 2, Unsafe = 3, Extern = 4, ExternAbi = 5 };

namespace qualifiers {
// `async`, `gen`, `unsafe`, `safe` or `extern` by exact text; every other
// identifier is Plain.
Qualifiers from_ident(const Ident& ident);
}  // namespace qualifiers

namespace constfn {
// The item with `const` (on `const_span`) inserted before its first top-level
// `fn` and the qualifier run ahead of it; "only allowed on a fn item" otherwise.
// The invisible groups before `fn` are opened; those after it go back as
// their tokens, in parentheses where the tokens would bind differently
// (parentheses that the compiler's `unused_parens` leaves alone, as it does
// a macro's own tokens).
Result<TokenStream> insert_const(TokenStream item, Span const_span);
}  // namespace constfn

}  // namespace toolgate

#endif
