// The arguments of `attr`: a selector, a comma, then `const` or attributes.
#ifndef TOOLGATE_ATTR_HPP
#define TOOLGATE_ATTR_HPP

#include "support/base.hpp"

#include "diagnostics/result.hpp"
#include "host/host.hpp"
#include "selectors/expr.hpp"
#include "support/move.hpp"
#include "support/option.hpp"

namespace toolgate {

// What `attr` does when its selector holds: insert `const` (keeping the span
// of the `const` keyword), or add the collected attribute tokens.
class AttrAction {
public:
    enum class Kind : std::uint8_t { InsertConst, AddAttributes };

    static AttrAction InsertConst(Span const_span) { return AttrAction(const_span, Option<TokenStream>()); }
    static AttrAction AddAttributes(TokenStream attributes) {
        return AttrAction(Span(tg_span{0}), Option<TokenStream>(toolgate::move(attributes)));
    }

    Kind kind() const { return attributes_ ? Kind::AddAttributes : Kind::InsertConst; }
    // The span of the `const` keyword; Kind::InsertConst only.
    Span const_span() const { return const_span_; }
    // Moves the attribute tokens out; Kind::AddAttributes only.
    TokenStream take_attributes() { return attributes_.take(); }

private:
    AttrAction(Span const_span, Option<TokenStream>&& attributes)
        : const_span_(const_span), attributes_(toolgate::move(attributes)) {}

    Span const_span_;
    Option<TokenStream> attributes_;
};

struct AttrArgs {
    Expr selector;
    AttrAction action;
};

namespace attr {
// Reads `selector, const[,]` or `selector, attributes...`.
Result<AttrArgs> parse(TokenStream args);
}  // namespace attr

}  // namespace toolgate

#endif
