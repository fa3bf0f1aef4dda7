// A source file lexed by the native host, with the byte range of each span.
#ifndef TOOLGATE_CLI_LEXED_HPP
#define TOOLGATE_CLI_LEXED_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native.hpp"
#include "source.hpp"

namespace toolgate::cli {

// Why a text does not lex, and where.
struct LexError {
    std::string message;
    std::size_t offset = 0;
};

// The trees of a stream, at one level.
std::vector<TokenTree> trees_of(const TokenStream& stream);

// The trees inside each outer attribute `#[...]` before t[i], nearest first,
// stepping over a visibility (`pub`, `pub(...)`) among them.
std::vector<std::vector<TokenTree>> outer_attributes(const std::vector<TokenTree>& t, std::size_t i);

class LexedFile {
public:
    // Lexes `text` with `host` (which must outlive the result); on bad input
    // nothing, with the lexer's message in `error`.
    static std::optional<LexedFile> lex(native::Host& host, std::string_view text, LexError& error);

    TokenStream& tokens() { return tokens_; }
    // The bytes of `text` a span of these tokens covers; nothing for the
    // call-site span.
    std::optional<Range> range(Span span) const;

private:
    LexedFile(native::Host& host, TokenStream tokens, std::size_t base, std::size_t size)
        : host_(&host), tokens_(std::move(tokens)), base_(base), size_(size) {}

    native::Host* host_;
    TokenStream tokens_;
    // Where the text starts in the host's source, and its size.
    std::size_t base_;
    std::size_t size_;
};

}  // namespace toolgate::cli

#endif
