// The library's single failure value: a message about a range of tokens.
#ifndef TOOLGATE_ERROR_HPP
#define TOOLGATE_ERROR_HPP

#include "host/host.hpp"
#include "support/text.hpp"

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

// A message made at compile time.
template <std::size_t N>
struct FixedMessage {
    char text[N];
    constexpr Str str() const { return Str(text, N); }
};

namespace detail {
constexpr Str EXPECTED_ONE_OF = "expected one of ";
template <class Row, std::size_t N>
constexpr std::size_t one_of_size(const Row (&rows)[N]) {
    std::size_t size = EXPECTED_ONE_OF.size() + 2 * (N - 1);  // the ", " between words
    for (const Row& row : rows) size += row.text.size() + 2;  // a word in backticks
    return size;
}
}  // namespace detail

// "expected one of `a`, `b`, `c`", naming the `text` of each row of `rows` in
// order, so that the message names exactly what the table holds. Made at
// compile time: an error copies it, a success costs nothing.
template <const auto& rows>
constexpr auto expected_one_of() {
    FixedMessage<detail::one_of_size(rows)> message{};
    std::size_t at = 0;
    auto put = [&](Str part) {
        for (char c : part) message.text[at++] = c;
    };
    put(detail::EXPECTED_ONE_OF);
    for (const auto& row : rows) {
        if (&row != rows) put(", ");
        put("`");
        put(row.text);
        put("`");
    }
    return message;
}

// `::core::compile_error ! { message }`, the path and `!` on `begin`, the
// braces on `end`. The absolute path reaches the compiler's own macro even
// where the user has a macro named `compile_error`; its leading `::` gets a
// span under which it names the crate `core` on every edition. Built from
// host calls alone: it allocates nothing in the core.
TokenStream compile_error_call(Span begin, Span end, Literal message);

}  // namespace toolgate

#endif
