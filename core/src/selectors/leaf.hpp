// The leaf selectors, read from their keyword on: `stable` and `nightly`,
// with or without a group, and `since(...)` and `before(...)`. Apart from
// the selector parser so that neither is a long unit to compile.
#ifndef TOOLGATE_LEAF_HPP
#define TOOLGATE_LEAF_HPP

#include "diagnostics/result.hpp"
#include "host/host.hpp"
#include "selectors/expr.hpp"
#include "tokens/iter.hpp"

namespace toolgate {
namespace leaf {

// The argument of a node that takes none.
constexpr Bound NO_ARG = Bound::Stable(Release{0, false, 0});

// A node of a leaf form. Its place in the tree is filled in by the caller.
struct Leaf {
    Expr::Kind kind;
    Bound arg;
};

// `stable`, or `stable(release)`: the keyword already read.
Result<Leaf> parse_stable(IterImpl& cursor);
// `nightly`, or `nightly(date)`: the keyword already read.
Result<Leaf> parse_nightly(IterImpl& cursor);
// `since(bound)` or `before(bound)` by `kind`, the keyword already read.
Result<Leaf> parse_since_or_before(Expr::Kind kind, const Ident& keyword, IterImpl& cursor);
// Skips one optional `,`, then requires the end of the group.
Result<void> finish_group(IterImpl& inner);

}  // namespace leaf
}  // namespace toolgate

#endif
