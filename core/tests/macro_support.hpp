// Running the macros on the native host, and reading their output back.
#ifndef TOOLGATE_TESTS_MACRO_SUPPORT_HPP
#define TOOLGATE_TESTS_MACRO_SUPPORT_HPP

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "native.hpp"
#include "toolgate/toolgate.h"

namespace toolgate::testing {

inline std::string to_string(Str s) {
    return std::string(s.data(), s.size());
}

// The fixed example date in messages, whatever the clock says.
inline void use_fixed_date() {
    setenv("CARGO_PKG_NAME", "toolgate-tests", 1);
}

inline std::size_t macro_index(std::string_view name) {
    for (std::size_t i = 0; i < tg_macro_count; ++i)
        if (std::string_view(tg_macros[i].name.ptr, tg_macros[i].name.len) == name) return i;
    std::abort();
}

// Macro `name` through the C ABI entry, on `table` (the host's own by
// default); `item` is not passed to the function-like `cfg`.
inline TokenStream run(native::Host& host, std::string_view name, std::string_view args, std::string_view item,
                       const tg_host* table = nullptr) {
    std::size_t index = macro_index(name);
    tg_stream args_raw = host.lex(args).into_raw();
    tg_stream item_raw = tg_macros[index].kind == TG_ATTRIBUTE_MACRO ? host.lex(item).into_raw() : tg_stream{0};
    return TokenStream(tg_expand(index, args_raw, item_raw, table ? table : host.table()));
}

struct Diagnostic {
    std::string message;
    std::string covers;  // the source text the error's span range covers
    friend bool operator==(const Diagnostic& a, const Diagnostic& b) {
        return a.message == b.message && a.covers == b.covers;
    }
    friend std::ostream& operator<<(std::ostream& os, const Diagnostic& d) {
        return os << '"' << d.message << "\" at `" << d.covers << '`';
    }
};

// Takes the path `::core::compile_error` from `trees`, giving its first token.
inline Option<TokenTree> compile_error_path(StreamIter& trees) {
    Option<TokenTree> first = trees.next();
    if (!first || !first->is_punct(':')) return Option<TokenTree>();
    const char* rest[] = {":", "core", ":", ":", "compile_error"};
    for (const char* expected : rest) {
        Option<TokenTree> tree = trees.next();
        bool ok = tree &&
                  (expected[0] == ':' ? tree->is_punct(':')
                                      : tree->is_ident(Str(expected, std::char_traits<char>::length(expected))));
        if (!ok) return Option<TokenTree>();
    }
    return first;
}

// The message and range of `out` when it is exactly
// `::core::compile_error ! { "..." }`.
inline std::optional<Diagnostic> diagnostic(native::Host& host, const TokenStream& out) {
    StreamIter trees = out.clone().into_iter();
    Option<TokenTree> name = compile_error_path(trees);
    Option<TokenTree> bang = trees.next();
    Option<TokenTree> braces = trees.next();
    if (!name || !bang || !bang->is_punct('!') || !braces || !braces->is_group(Delimiter::Brace) || trees.next())
        return std::nullopt;
    StreamIter inner = braces->group()->stream().into_iter();
    Option<TokenTree> literal = inner.next();
    if (!literal || !literal->literal() || inner.next()) return std::nullopt;
    Str text = literal->literal()->text();
    // The messages hold no characters that need escaping.
    std::string message(text.data() + 1, text.size() - 2);
    return Diagnostic{message, host.span_text(name->span(), braces->span())};
}

// Reads `#[name(...)]` from `trees`, checking that every token of the frame
// was made by the macro: on the call site, with `#` Alone. Gives the group
// inside the parentheses, or nothing (after a failed expectation).
inline std::optional<Group> outer_attribute(native::Host& host, StreamIter& trees, std::string_view name) {
    Option<TokenTree> hash = trees.next();
    Option<TokenTree> brackets = trees.next();
    EXPECT_TRUE(hash && hash->is_punct('#'));
    EXPECT_TRUE(brackets && brackets->is_group(Delimiter::Bracket));
    if (!hash || !hash->is_punct('#') || !brackets || !brackets->is_group(Delimiter::Bracket)) return std::nullopt;
    EXPECT_EQ(hash->punct()->spacing(), Spacing::Alone);
    EXPECT_TRUE(host.is_call_site(hash->span()));
    EXPECT_TRUE(host.is_call_site(brackets->span()));

    StreamIter attribute = brackets->group()->stream().into_iter();
    Option<TokenTree> ident = attribute.next(), parens = attribute.next();
    EXPECT_TRUE(ident && ident->is_ident(Str(name.data(), name.size())));
    EXPECT_TRUE(parens && parens->is_group(Delimiter::Parenthesis));
    if (!ident || !parens || !parens->is_group(Delimiter::Parenthesis)) return std::nullopt;
    EXPECT_TRUE(host.is_call_site(ident->span()));
    EXPECT_TRUE(host.is_call_site(parens->span()));
    EXPECT_FALSE(attribute.next());
    return std::move(*parens).into_group();
}

}  // namespace toolgate::testing

#endif
