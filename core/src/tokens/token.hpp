// The seven token parsers every higher parser is written with.
#ifndef TOOLGATE_TOKEN_HPP
#define TOOLGATE_TOKEN_HPP

#include "diagnostics/result.hpp"
#include "host/host.hpp"
#include "support/option.hpp"
#include "tokens/iter.hpp"

namespace toolgate {
namespace token {

// A parenthesized group; "expected `(` after `{introducer}`" at the
// introducer when the input ends, "expected `(`" at any other token.
Result<Group> parse_paren(IterImpl& iter, const Ident& introducer);
// Consumes one token, which must be the punctuation `ch`: "expected `{ch}`".
Result<void> parse_punct(IterImpl& iter, char ch);
// Consumes one token, which must be a literal: "expected literal".
Result<Literal> parse_literal(IterImpl& iter);
Option<Group> parse_optional_paren(IterImpl& iter);
bool parse_optional_punct(IterImpl& iter, char ch);
// The span of an identifier whose text is exactly `keyword`, consumed.
Option<Span> parse_optional_keyword(IterImpl& iter, Str keyword);
// Succeeds at the end of input, else "unexpected token" at the next token.
Result<void> parse_end(IterImpl& iter);

}  // namespace token
}  // namespace toolgate

#endif
