#include "expand.hpp"

#include "base.hpp"

#include "constfn.hpp"
#include "env.hpp"
#include "expr.hpp"
#include "iter.hpp"
#include "move.hpp"
#include "token.hpp"
#include "version.hpp"

namespace toolgate {
namespace expand {

TokenStream or_compile_error(Result<TokenStream> result) {
    if (!result.ok()) return result.take_error().into_compile_error();
    return result.take();
}

TokenStream cfg(Str keyword, TokenStream args, TokenStream item) {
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

// The answer of `#[since(1.34)]` or `#[before(1.34)]`, the commonest selector
// attributes, whose arguments are one release literal. It looks at the very
// tokens the selector parser would read and decides them as it would, from
// one read of the arguments. For anything else it gives nothing and leaves
// `args` holding the same tokens in the same order.
// With an answer, `least` becomes the least release at which it holds.
Option<bool> decide_release_bound(Str keyword, TokenStream& args, ReleaseNumber& least) {
    bool since = keyword == Str("since");
    if (!since && keyword != Str("before")) return Option<bool>();
    const tg_token* tokens = nullptr;
    std::size_t count = toolgate::move(args).read(&tokens);
    if (count == 1 && tokens[0].kind == TG_LITERAL) {
        Option<Release> release = release::from_literals(Str(tokens[0].text.ptr, tokens[0].text.len), nullptr);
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

Result<TokenStream> try_cfg(Str keyword, TokenStream args, TokenStream item) {
    ReleaseNumber least = FIRST_RELEASE;
    Option<bool> quick = decide_release_bound(keyword, args, least);
    bool keep;
    if (quick) {
        keep = *quick;
    } else {
        TG_TRY(Expr expr, read_attribute_selector(keyword, toolgate::move(args)));
        keep = expr.eval(TOOLGATE);
#if TOOLGATE_CLIPPY_MARKS
        // Holding on this compiler, it has a least release.
        if (keep && clippy_msrv) {
            if (Option<ReleaseNumber> found = coverage::least_release(expr)) least = *found;
        }
#endif
    }
    if (!keep) return TokenStream();
#if TOOLGATE_CLIPPY_MARKS
    if (clippy_msrv) return mark_for_clippy(toolgate::move(item), least, crate_minimum());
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
TokenStream mark_for_clippy(TokenStream item, ReleaseNumber least, const Option<ReleaseNumber>& crate_minimum) {
    if (!(FIRST_RELEASE < least)) return allow_incompatible_msrv(toolgate::move(item));
    if (crate_minimum && !(*crate_minimum < least)) return item;
    // Only digits go into the text, so it always parses to this attribute.
    Text attribute(Str("#[clippy::msrv = \""));
    coverage::display(least, attribute);
    attribute.append("\"]");
    TokenStream out = TokenStream::parse(attribute);
    out.extend(toolgate::move(item));
    return out;
}

Option<ReleaseNumber> crate_minimum() {
    Option<Str> text = env::var("CARGO_PKG_RUST_VERSION");
    if (!text) return Option<ReleaseNumber>();
    return coverage::read_release_number(*text);
}
#endif

Result<TokenStream> try_attr(AttrArgs args, TokenStream item) {
    if (!args.selector.eval(TOOLGATE)) return item;

    if (args.action.kind() == AttrAction::Kind::InsertConst) {
        TG_TRY(TokenStream with_const, constfn::insert_const(toolgate::move(item), args.action.const_span()));
        return allow_incompatible_msrv(toolgate::move(with_const));
    }

    TokenStream condition = TokenStream::parse("all(),");
    condition.extend(args.action.take_attributes());

    TokenStream cfg_attr = TokenStream::parse("cfg_attr");
    cfg_attr.push(Group(Delimiter::Parenthesis, toolgate::move(condition)));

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
