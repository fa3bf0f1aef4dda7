// The native host: a complete in-memory implementation of the host interface
// for tests, fuzzing, benchmarks and tools.
//
//     toolgate::native::Host host;            // now the current host
//     TokenStream s = host.lex("since(1.34)");
//     host.print(s);                          // "since(1.34)"
//
// Spans are byte ranges of the host's source text (every lexed text is
// appended to it), plus one distinguished call-site span. Handles index
// tables; debug builds abort with a message on a released or unknown handle.
#ifndef TOOLGATE_NATIVE_HPP
#define TOOLGATE_NATIVE_HPP

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/host.hpp"

namespace toolgate::native {

struct State;

class Host {
public:
    // Creates the host and makes it the current host until it is destroyed.
    Host();
    // Restores the host that was current before.
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const tg_host* table() const;

    // Lexes Rust source text as the compiler does; spans point into it. The
    // text must be UTF-8; a byte order mark and a first line `#!...` are
    // skipped, and CRLF reads as LF, as the compiler reads source files.
    // «...» (U+00AB ... U+00BB) writes an invisible (None-delimited) group.
    // Doc comments become `#[doc = "..."]` / `#![doc = "..."]` as in the
    // compiler. Throws std::runtime_error with a message on bad input.
    TokenStream lex(std::string_view text);
    // As lex, but nullopt on bad input.
    std::optional<TokenStream> try_lex(std::string_view text);

    // As the compiler's token library prints (`Display` of a TokenStream),
    // except that lines are never broken.
    std::string print(const TokenStream& s) const;
    std::string print(const TokenTree& t) const;
    // The same, but invisible groups are shown as «...».
    std::string print_marked(const TokenStream& s) const;

    // The source text a span covers; "<call_site>" for the call-site span.
    std::string span_text(Span s) const;
    // From the start of `begin` to the end of `end` (one span when equal);
    // "<call_site>" if either is the call-site span.
    std::string span_text(Span begin, Span end) const;
    bool is_call_site(Span s) const;
    // The bytes [first, second) that a span covers in the host's source: the
    // texts it has lexed, one after another, so that for a host that lexed
    // one text they are offsets into that text. nullopt for the call site.
    std::optional<std::pair<std::size_t, std::size_t>> span_range(Span s) const;
    // The size of the host's source: where the next lexed text will start.
    std::size_t source_size() const;

    // Trees, streams and iterators not yet released: a leak check.
    std::size_t live_handles() const;

    // Frees every token array handed out by stream_read and group_read, as
    // the end of an invocation does under the compiler: for a host that runs
    // many invocations, between two of them, when the core holds no array.
    void release_reads();

    // A None-delimited group around `inner`, with the call-site span.
    Group invisible_group(TokenStream inner);

private:
    std::unique_ptr<State> state_;
    tg_host table_;
    HostScope scope_;
};

}  // namespace toolgate::native

#endif
