// The arguments of `attr`: a selector, a comma, then `const` or attributes.
#ifndef TOOLGATE_ATTR_HPP
#define TOOLGATE_ATTR_HPP

#include "expr.hpp"
#include "host.hpp"
#include "result.hpp"

namespace toolgate {

class AttrAction {
public:
    enum class Kind : std::uint8_t { InsertConst, AddAttributes };
    // (representation: see attr.cpp)
};

struct AttrArgs {
    Expr selector;
    AttrAction action;
};

namespace attr {
Result<AttrArgs> parse(TokenStream args);
}  // namespace attr

}  // namespace toolgate

#endif
