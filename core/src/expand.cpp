#include "expand.hpp"

#include <utility>

#include "constfn.hpp"
#include "expr.hpp"
#include "iter.hpp"
#include "token.hpp"
#include "version.hpp"

namespace toolgate {
namespace expand {

namespace {

// `#[body]`, all created tokens on the call-site span.
TokenStream outer_attribute(TokenStream body) {
    TokenStream out;
    out.push(Punct('#', Spacing::Alone));
    out.push(Group(Delimiter::Bracket, std::move(body)));
    return out;
}

}  // namespace

TokenStream or_compile_error(Result<TokenStream> result) {
    if (!result.ok()) return result.take_error().into_compile_error();
    return result.take();
}

TokenStream cfg(Str keyword, TokenStream args, TokenStream item) {
    return or_compile_error(try_cfg(keyword, std::move(args), std::move(item)));
}

Result<TokenStream> try_cfg(Str keyword, TokenStream args, TokenStream item) {
    Span call_site = Span::call_site();
    TokenStream selector{TokenTree(Ident(keyword, call_site))};
    // `#[since]` and `#[since()]` both read as the bare keyword.
    if (!args.is_empty()) selector.push(Group(Delimiter::Parenthesis, std::move(args)));

    IterImpl cursor = iter::new_(std::move(selector));
    TG_TRY(Expr expr, expr::parse(cursor));
    TG_CHECK(token::parse_end(cursor));
    if (!expr.eval(TOOLGATE)) return TokenStream();
    return allow_incompatible_msrv(std::move(item));
}

TokenStream allow_incompatible_msrv(TokenStream item) {
    Span call_site = Span::call_site();
    TokenStream path;
    path.push(Ident(Str("clippy"), call_site));
    path.push(Punct(':', Spacing::Joint));
    path.push(Punct(':', Spacing::Alone));
    path.push(Ident(Str("incompatible_msrv"), call_site));

    TokenStream allow;
    allow.push(Ident(Str("allow"), call_site));
    allow.push(Group(Delimiter::Parenthesis, std::move(path)));

    TokenStream out = outer_attribute(std::move(allow));
    // One append of the whole item: its trees are neither walked nor opened.
    out.extend(std::move(item));
    return out;
}

Result<TokenStream> try_attr(AttrArgs args, TokenStream item) {
    if (!args.selector.eval(TOOLGATE)) return item;

    if (args.action.kind() == AttrAction::Kind::InsertConst) {
        TG_TRY(TokenStream with_const, constfn::insert_const(std::move(item), args.action.const_span()));
        return allow_incompatible_msrv(std::move(with_const));
    }

    Span call_site = Span::call_site();
    TokenStream condition;
    condition.push(Ident(Str("all"), call_site));
    condition.push(Group(Delimiter::Parenthesis, TokenStream()));
    condition.push(Punct(',', Spacing::Alone));
    condition.extend(args.action.take_attributes());

    TokenStream cfg_attr;
    cfg_attr.push(Ident(Str("cfg_attr"), call_site));
    cfg_attr.push(Group(Delimiter::Parenthesis, std::move(condition)));

    TokenStream out = outer_attribute(std::move(cfg_attr));
    out.extend(std::move(item));
    return allow_incompatible_msrv(std::move(out));
}

Result<TokenStream> try_expression(TokenStream input) {
    IterImpl cursor = iter::new_(std::move(input));
    TG_TRY(Expr expr, expr::parse(cursor));
    TG_CHECK(token::parse_end(cursor));
    Str answer = expr.eval(TOOLGATE) ? Str("true") : Str("false");
    return TokenStream{TokenTree(Ident(answer, Span::call_site()))};
}

}  // namespace expand
}  // namespace toolgate
