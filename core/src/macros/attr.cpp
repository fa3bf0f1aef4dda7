/*
 * Splits an attribute's arguments into a selector and the action it governs: inserting const or
 * adding attributes. All steps share one cursor, each starting where the last stopped, so their
 * order is the grammar.
 */
#include "macros/attr.hpp"

#include "support/move.hpp"
#include "tokens/iter.hpp"
#include "tokens/token.hpp"

namespace toolgate {
namespace attr {

Result<AttrArgs> parse(TokenStream args) {
    IterImpl cursor = iter::new_(toolgate::move(args));
    TG_TRY(Expr selector, expr::parse(cursor));
    TG_CHECK(token::parse_punct(cursor, ','));
    // Tested before the loop below, which would otherwise turn `beta,` into an empty attribute
    // list.
    if (!cursor.peek()) return Error::new_(Span::call_site(), Str("expected one or more attrs"));

    // After `const` only one optional comma may follow, as in `beta, const,`.
    if (Option<Span> const_span = token::parse_optional_keyword(cursor, "const")) {
        token::parse_optional_punct(cursor, ',');
        TG_CHECK(token::parse_end(cursor));
        return AttrArgs{toolgate::move(selector), AttrAction::InsertConst(*const_span)};
    }

    // Everything left is taken as the attributes, invisible groups spliced
    // in by the cursor.
    TokenStream attributes;
    for (Option<TokenTree> tree = cursor.next(); tree; tree = cursor.next()) attributes.push(tree.take());
    return AttrArgs{toolgate::move(selector), AttrAction::AddAttributes(toolgate::move(attributes))};
}

}  // namespace attr
}  // namespace toolgate
