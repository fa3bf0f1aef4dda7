// Whether a selector's value is the same for every compiler at or after a
// minimum release, on every channel, decided exactly.
//
// A nightly's release follows from its date (the release schedule: the
// nightly of 2019-01-01 is a 1.33 nightly), so the nightlies that count are
// those of the minimum's release and later, and a dated selector such as
// `all(nightly, before(2019-06-01))` is constant at a minimum of 1.39. Dev
// builds carry no date and may be of any release.
//
// Inside an enclosing gate (`#[since(1.70)]` on an item of a
// `#[since(1.80)]` module) only the compilers where the enclosing selectors
// hold count.
#ifndef TOOLGATE_CLI_DECIDE_HPP
#define TOOLGATE_CLI_DECIDE_HPP

#include <cstdint>
#include <vector>

#include "manifest.hpp"
#include "selectors/expr.hpp"
#include "selectors/msrv.hpp"

namespace toolgate::cli {

// The value of a selector over a range of compilers.
enum class Constancy : std::uint8_t { Varies, AlwaysTrue, AlwaysFalse };

Constancy decide(const Expr& selector, Msrv minimum);

// As `decide`, over the compilers where every selector of `context` holds;
// `Varies` when none of them is left.
Constancy decide_within(const Expr& selector, const std::vector<const Expr*>& context, Msrv minimum);

}  // namespace toolgate::cli

#endif
