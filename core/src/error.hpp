// The library's single failure value: a message about a range of tokens.
#ifndef TOOLGATE_ERROR_HPP
#define TOOLGATE_ERROR_HPP

#include "host.hpp"
#include "text.hpp"

namespace toolgate {

class Error {
public:
    // An error on one span (`begin` = `end`).
    static Error new_(Span span, Str message);
    static Error new_(Span span, Text&& message);
    static Error new2(Span begin, Span end, Str message);
    static Error new2(Span begin, Span end, Text&& message);
    // An error covering the contents of `group` (consumed).
    static Error group(Group group, Str message);
    static Error group(Group group, Text&& message);

    Span begin() const { return begin_; }
    Span end() const { return end_; }
    Str message() const { return message_; }

    // `::core::compile_error ! { "message" }`, the path and `!` on `begin`,
    // the braces and the literal on `end`. Consumes the error.
    TokenStream into_compile_error() &&;

    Error(Error&&) noexcept = default;
    Error& operator=(Error&&) noexcept = default;

private:
    Error(Span begin, Span end, Text&& message) : begin_(begin), end_(end), message_(toolgate::move(message)) {}

    Span begin_;
    Span end_;
    Text message_;
};

// `::core::compile_error ! { message }`, the path and `!` on `begin`, the
// braces on `end`. The absolute path reaches the compiler's own macro even
// where the user has a macro named `compile_error`; its leading `::` gets a
// span under which it names the crate `core` on every edition. Built from
// host calls alone: it allocates nothing in the core.
TokenStream compile_error_call(Span begin, Span end, Literal message);

}  // namespace toolgate

#endif
