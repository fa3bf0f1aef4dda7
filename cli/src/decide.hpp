// Whether a selector's value is the same for every compiler at or after a
// minimum release, on every channel: the core's exact decision, for the
// crate minimum that the manifest gives.
#ifndef TOOLGATE_CLI_DECIDE_HPP
#define TOOLGATE_CLI_DECIDE_HPP

#include "coverage.hpp"
#include "expr.hpp"
#include "manifest.hpp"

namespace toolgate::cli {

using toolgate::Constancy;

inline Constancy decide(const Expr& selector, Msrv minimum) {
    return coverage::decide(selector, ReleaseNumber{minimum.minor, minimum.patch});
}

}  // namespace toolgate::cli

#endif
