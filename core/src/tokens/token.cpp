/*
 * Matches the next token of an iterator against one expected shape. parse_punct, parse_literal and
 * parse_end take the token before testing it, so a mismatch still advances the iterator.
 * parse_paren and the optional parsers peek first and take the token only on a match, which lets a
 * caller try another parser at the same place.
 */
#include "tokens/token.hpp"

#include "support/move.hpp"

namespace toolgate {
namespace token {

namespace {

// The span an error about the next token points at: that token, or the call
// site when the input has ended.
Span span_or_call_site(const Option<TokenTree>& tree) {
    return tree ? tree->span() : Span::call_site();
}

// Accepts the null that peek() gives at the end of input, so callers need no separate test.
bool is_paren(const TokenTree* tree) {
    return tree && tree->is_group(Delimiter::Parenthesis);
}

}  // namespace

Result<Group> parse_paren(IterImpl& iter, const Ident& introducer) {
    const TokenTree* next = iter.peek();
    if (is_paren(next)) return iter.next().take().into_group();
    // With no token left to point at, the error falls on the introducer instead.
    if (!next) return Error::new_(introducer.span(), format("expected `(` after `", introducer.text(), "`"));
    return Error::new_(next->span(), Str("expected `(`"));
}

Result<void> parse_punct(IterImpl& iter, char ch) {
    Option<TokenTree> tree = iter.next();
    if (tree && tree->is_punct(static_cast<unsigned char>(ch))) return Result<void>();
    return Error::new_(span_or_call_site(tree), format("expected `", Str(&ch, 1), "`"));
}

Result<Literal> parse_literal(IterImpl& iter) {
    Option<TokenTree> tree = iter.next();
    if (tree && tree->literal()) return tree.take().into_literal();
    return Error::new_(span_or_call_site(tree), Str("expected literal"));
}

Option<Group> parse_optional_paren(IterImpl& iter) {
    if (!is_paren(iter.peek())) return Option<Group>();
    return iter.next().take().into_group();
}

bool parse_optional_punct(IterImpl& iter, char ch) {
    const TokenTree* next = iter.peek();
    if (!next || !next->is_punct(static_cast<unsigned char>(ch))) return false;
    iter.next();
    return true;
}

Option<Span> parse_optional_keyword(IterImpl& iter, Str keyword) {
    const TokenTree* next = iter.peek();
    if (!next || !next->is_ident(keyword)) return Option<Span>();
    // The span is copied out first, so the peeked pointer is not used after next() has advanced
    // the iterator.
    Span span = next->span();
    iter.next();
    return span;
}

Result<void> parse_end(IterImpl& iter) {
    Option<TokenTree> tree = iter.next();
    // Here running out of tokens is the success case.
    if (!tree) return Result<void>();
    return Error::new_(tree->span(), Str("unexpected token"));
}

}  // namespace token
}  // namespace toolgate
