/*
 * Reads what follows a leaf keyword, parsing a group's contents through an iterator of its own.
 * The group decides the form: a bare stable gives Kind::Stable with NO_ARG, while stable with a
 * release gives Kind::Release.
 */
#include "selectors/leaf.hpp"

#include "support/move.hpp"
#include "tokens/token.hpp"

namespace toolgate {
namespace leaf {

using Kind = Expr::Kind;

// One trailing comma passes, but a second one is left for parse_end to meet.
Result<void> finish_group(IterImpl& inner) {
    token::parse_optional_punct(inner, ',');
    return token::parse_end(inner);
}

Result<Leaf> parse_stable(IterImpl& cursor) {
    Option<Group> paren = token::parse_optional_paren(cursor);
    if (!paren) return Leaf{Kind::Stable, NO_ARG};
    // The iterator is made before paren.take() hands the group over to release::parse.
    IterImpl inner(*paren);
    TG_TRY(Release release, release::parse(paren.take(), inner));
    TG_CHECK(finish_group(inner));
    return Leaf{Kind::Release, Bound::Stable(release)};
}

Result<Leaf> parse_nightly(IterImpl& cursor) {
    Option<Group> paren = token::parse_optional_paren(cursor);
    if (!paren) return Leaf{Kind::Nightly, NO_ARG};
    IterImpl inner(*paren);
    TG_TRY(Date date, date::parse(paren.take(), inner));
    TG_CHECK(finish_group(inner));
    return Leaf{Kind::Date, Bound::Nightly(date)};
}

Result<Leaf> parse_since_or_before(Kind kind, const Ident& keyword, IterImpl& cursor) {
    TG_TRY(Group paren, token::parse_paren(cursor, keyword));
    IterImpl inner(paren);
    TG_TRY(Bound bound, bound::parse(toolgate::move(paren), inner));
    TG_CHECK(finish_group(inner));
    return Leaf{kind, bound};
}

}  // namespace leaf
}  // namespace toolgate
