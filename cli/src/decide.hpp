// Whether a selector's value is the same for every compiler at or after a
// minimum release, on every channel: stable, beta, any nightly date, dev.
//
// Decided exactly. A selector only compares the compiler's release number
// with the releases it names and the nightly date with the dates it names, so
// those points cut the releases at or after the minimum into finitely many
// runs, and the calendar days into finitely many runs, on each of which every
// part of the selector keeps its value. Evaluating one version from each run
// on each channel therefore covers every compiler.
#ifndef TOOLGATE_CLI_DECIDE_HPP
#define TOOLGATE_CLI_DECIDE_HPP

#include "expr.hpp"
#include "manifest.hpp"
#include "version.hpp"

namespace toolgate::cli {

enum class Constancy { Varies, AlwaysTrue, AlwaysFalse };

Constancy decide(const Expr& selector, Msrv minimum);

}  // namespace toolgate::cli

#endif
