// Parsed selectors and their evaluation against a compiler version.
#ifndef TOOLGATE_EXPR_HPP
#define TOOLGATE_EXPR_HPP

#include <cstdint>

#include "bound.hpp"
#include "date.hpp"
#include "iter.hpp"
#include "release.hpp"
#include "result.hpp"
#include "vec.hpp"
#include "version.hpp"

namespace toolgate {

class Expr {
public:
    enum class Kind : std::uint8_t { Stable, Beta, Nightly, Date, Since, Before, Release, Not, Any, All };

    Expr(Expr&& other) noexcept;
    Expr& operator=(Expr&& other) noexcept;
    Expr(const Expr&) = delete;
    Expr& operator=(const Expr&) = delete;
    ~Expr();  // releases the whole tree without recursion

    Kind kind() const;

    // True or false for `version`; cannot fail, allocates nothing.
    bool eval(Version version) const;

    // (representation, constructors and accessors: see expr.cpp)
};

namespace expr {
// Reads exactly one selector; the cursor then stands after it.
Result<Expr> parse(IterImpl& cursor);
}  // namespace expr

}  // namespace toolgate

#endif
