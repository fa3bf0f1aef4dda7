#include "macros/expand.hpp"

#include "support/base.hpp"

#include "macros/constfn.hpp"
#include "selectors/expr.hpp"
#include "support/move.hpp"
#include "tokens/iter.hpp"
#include "tokens/token.hpp"
#include "version/compiler.hpp"

namespace toolgate {
namespace expand {

TokenStream or_compile_error(Result<TokenStream> result) {
    if (!result.ok()) return result.take_error().into_compile_error();
    return result.take();
}

TokenStream cfg(const expr::Keyword& keyword, TokenStream args, TokenStream item) {
    return or_compile_error(try_cfg(keyword, toolgate::move(args), toolgate::move(item)));
}

Result<Expr> read_selector(TokenStream input) {
    IterImpl cursor = iter::new_(toolgate::move(input));
    TG_TRY(Expr expr, expr::parse(cursor));
    TG_CHECK(token::parse_end(cursor));
    return expr;
}

Result<Expr> read_attribute_selector(Str keyword, TokenStream args) {
    TokenStream selector{TokenTree(Ident(keyword, Span::call_site()))};
    if (!args.is_empty()) selector.push(Group(Delimiter::Parenthesis, toolgate::move(args)));
    return read_selector(toolgate::move(selector));
}

namespace {

// `cfg!`'s output: the identifier `true` or `false` on the call site, parsed
// in one host call rather than built and pushed.
TokenStream answer(const Expr& expr) {
    return TokenStream::parse(expr.eval(TOOLGATE) ? Str("true") : Str("false"));
}

// The answer of `#[since(1.34)]` or `#[before(1.34)]` (or of another keyword
// of their kinds), the commonest selector attributes, whose arguments are one
// release literal. It looks at the very tokens the selector parser would read
// and decides them as it would, from one read of the arguments. For anything else it gives nothing and leaves
// `args` holding the same tokens in the same order.
// With an answer, `least` becomes the least release at which it holds.
Option<bool> decide_release_bound(Expr::Kind kind, TokenStream& args, ReleaseNumber& least) {
    bool since = kind == Expr::Kind::Since;
    if (!since && kind != Expr::Kind::Before) return Option<bool>();
    const tg_token* tokens = nullptr;
    std::size_t count = toolgate::move(args).read(&tokens);
    if (count == 1 && token_record::kind(tokens[0]) == TG_LITERAL) {
        Option<Release> release = release::from_literals(token_record::text(tokens[0]), nullptr);
        if (release) {
            Bound bound = Bound::Stable(*release);
            // `since` first holds at its release, `before` at the first one.
            least = since ? first_of(*release) : FIRST_RELEASE;
            return since ? bound.at_or_after(TOOLGATE) : bound.before(TOOLGATE);
        }
    }
    args = TokenStream();
    for (std::size_t i = 0; i < count; ++i) args.push(TokenTree(&tokens[i]));
    return Option<bool>();
}

}  // namespace

Result<TokenStream> try_cfg(const expr::Keyword& keyword, TokenStream args, TokenStream item) {
    ReleaseNumber least = FIRST_RELEASE;
    if (Option<bool> quick = decide_release_bound(keyword.kind, args, least)) {
        if (!*quick) return TokenStream();
#if TOOLGATE_CLIPPY_MARKS
        if (clippy_msrv) {
            // At or above the minimum, `since(X)` first holds at the later
            // of the two, `before(X)` at the minimum if at all.
            ReleaseNumber minimum = msrv::clippy_minimum();
            Option<ReleaseNumber> release;
            if (minimum < least) release = Option<ReleaseNumber>(toolgate::move(least));
            return mark_for_clippy(toolgate::move(item), release);
        }
#endif
        return allow_incompatible_msrv(toolgate::move(item));
    }
    TG_TRY(Expr expr, read_attribute_selector(keyword.text, toolgate::move(args)));
    if (!expr.eval(TOOLGATE)) return TokenStream();
#if TOOLGATE_CLIPPY_MARKS
    if (clippy_msrv) return mark_for_clippy(toolgate::move(item), clippy_release(expr, msrv::clippy_minimum()));
#endif
    return allow_incompatible_msrv(toolgate::move(item));
}

TokenStream allow_incompatible_msrv(TokenStream item) {
    // Parsed from text in one host call rather than built token by token.
    TokenStream out = TokenStream::parse("#[allow(clippy::incompatible_msrv)]");
    // One append of the whole item: its trees are neither walked nor opened.
    out.extend(toolgate::move(item));
    return out;
}

#if TOOLGATE_CLIPPY_MARKS
Option<ReleaseNumber> clippy_release(const Expr& selector, ReleaseNumber minimum) {
    Option<ReleaseNumber> least = msrv::least_release(selector, minimum);
    if (least && !(minimum < *least)) least.reset();
    return least;
}

namespace {

bool is_token(const tg_token& token, std::uint8_t kind, Str text) {
    return token_record::kind(token) == kind && token_record::text(token) == text;
}
bool is_punct(const tg_token& token, char ch) {
    return token_record::kind(token) == TG_PUNCT && token_record::ch(token) == static_cast<std::uint32_t>(ch);
}

// The release that `brackets`, the group of an attribute, names when it is
// `[clippy::msrv = "RELEASE"]`.
Option<ReleaseNumber> msrv_of(const tg_token& brackets) {
    if (token_record::kind(brackets) != TG_GROUP || token_record::delimiter(brackets) != TG_BRACKET)
        return Option<ReleaseNumber>();
    const tg_token* inside = nullptr;
    if (read_group(brackets, &inside) != 6 || !is_token(inside[0], TG_IDENT, "clippy") || !is_punct(inside[1], ':') ||
        !is_punct(inside[2], ':') || !is_token(inside[3], TG_IDENT, "msrv") || !is_punct(inside[4], '=') ||
        token_record::kind(inside[5]) != TG_LITERAL)
        return Option<ReleaseNumber>();
    Str literal = token_record::text(inside[5]);
    if (literal.size() < 2 || literal[0] != '"' || literal[literal.size() - 1] != '"') return Option<ReleaseNumber>();
    return msrv::read_release_number(literal.substr(1, literal.size() - 2));
}

}  // namespace

TokenStream mark_for_clippy(TokenStream item, const Option<ReleaseNumber>& release) {
    if (!release) return item;
    // An item marked already, by a toolgate attribute above this one or by
    // its own, compiles only where both hold: from the later release on.
    // Clippy rejects two marks, so the first among the item's attributes
    // gives way to one for the later release.
    const tg_token* tokens = nullptr;
    std::size_t count = item.clone().read(&tokens);
    ReleaseNumber mark = *release;
    std::size_t replaced = count;
    for (std::size_t i = 0; i + 1 < count && is_punct(tokens[i], '#'); i += 2) {
        if (Option<ReleaseNumber> own = msrv_of(tokens[i + 1])) {
            if (mark < *own) mark = *own;
            replaced = i;
            break;
        }
    }
    // Only digits go into the text, so it always parses to this attribute.
    Text attribute(Str("#[clippy::msrv = \""));
    msrv::display(mark, attribute);
    attribute.append("\"]");
    TokenStream out = TokenStream::parse(attribute);
    if (replaced == count) {
        out.extend(toolgate::move(item));
        return out;
    }
    for (std::size_t i = 0; i < count; ++i)
        if (i != replaced && i != replaced + 1) out.push(TokenTree(&tokens[i]));
    return out;
}

#endif

Result<TokenStream> try_attr(AttrArgs args, TokenStream item) {
    if (!args.selector.eval(TOOLGATE)) return item;

    if (args.action.kind() == AttrAction::Kind::InsertConst) {
        TG_TRY(TokenStream with_const, constfn::insert_const(toolgate::move(item), args.action.const_span()));
#if TOOLGATE_CLIPPY_MARKS
        // In a `const fn` clippy checks each use against the release from
        // which it is stable in a const context, which covers its plain
        // stability too. The function is const only where the selector
        // holds, from its least release on: checked against that release,
        // no correct use is reported and every use that is not const there
        // is. What it cannot also see is the function compiled as a plain
        // one on the older releases: a use stable only from a release
        // between the minimum and that one goes unreported.
        if (clippy_msrv)
            return mark_for_clippy(toolgate::move(with_const), clippy_release(args.selector, msrv::clippy_minimum()));
#endif
        return allow_incompatible_msrv(toolgate::move(with_const));
    }

    TokenStream condition = TokenStream::parse("all(),");
    condition.extend(args.action.take_attributes());

    TokenStream cfg_attr = TokenStream::parse("cfg_attr");
    cfg_attr.push(Group(Delimiter::Parenthesis, toolgate::move(condition)));

#if TOOLGATE_CLIPPY_MARKS
    // `attr` removes nothing: every supported release compiles the item, so
    // the crate's own minimum applies to it.
    if (clippy_msrv) {
        TokenStream out = TokenStream::parse("#");
        out.push(Group(Delimiter::Bracket, toolgate::move(cfg_attr)));
        out.extend(toolgate::move(item));
        return out;
    }
#endif
    // `#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), attributes)] item`
    TokenStream out = TokenStream::parse("#[allow(clippy::incompatible_msrv)] #");
    out.push(Group(Delimiter::Bracket, toolgate::move(cfg_attr)));
    out.extend(toolgate::move(item));
    return out;
}

Result<TokenStream> try_expression(TokenStream input) {
    TG_TRY(Expr expr, read_selector(toolgate::move(input)));
    return answer(toolgate::move(expr));
}

}  // namespace expand
}  // namespace toolgate
