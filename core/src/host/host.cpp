// The host wrappers that make, change or copy trees and streams: one call
// through the current host's table each, compiled once here instead of in
// every unit that uses them.
#include "host/host.hpp"

#include "support/base.hpp"

#include "toolgate/toolgate.h"

namespace toolgate {

// The host table's layout, checked once for the build: every
// operation listed by TG_HOST_OPERATIONS sits at its place in the list, one
// pointer after the context, and nothing else is in the struct.
namespace abi {
enum HostOperation : std::size_t {
#define TOOLGATE_OPERATION_INDEX(op) op,
    TG_HOST_OPERATIONS(TOOLGATE_OPERATION_INDEX)
#undef TOOLGATE_OPERATION_INDEX
        host_operation_count
};
static_assert(offsetof(tg_host, ctx) == 0, "the context comes first in tg_host");
#define TOOLGATE_OPERATION_OFFSET(op)                                               \
    static_assert(offsetof(tg_host, op) == (1 + HostOperation::op) * sizeof(void*), \
                  "tg_host." #op " is not at its place in TG_HOST_OPERATIONS");
TG_HOST_OPERATIONS(TOOLGATE_OPERATION_OFFSET)
#undef TOOLGATE_OPERATION_OFFSET
static_assert(sizeof(tg_host) == (1 + host_operation_count) * sizeof(void*),
              "every operation of tg_host must be listed in TG_HOST_OPERATIONS");

// A token record: the text, then two 32-bit fields, no gaps.
static_assert(offsetof(tg_token, id) == sizeof(void*) && offsetof(tg_token, shape) == offsetof(tg_token, id) + 4 &&
                  sizeof(tg_token) == sizeof(void*) + 8,
              "tg_token's fields are packed in declaration order");
static_assert(sizeof(tg_str) == 2 * sizeof(void*) && sizeof(tg_span) == 4, "tg_str is a pointer and a size");
}  // namespace abi

Span Span::call_site() {
    return Span(detail::host().call_site(detail::ctx()));
}

Span Span::path_root() const {
    return Span(detail::host().span_path_root(detail::ctx(), raw_));
}

Span Span::mixed_site() const {
    return Span(detail::host().span_mixed_site(detail::ctx(), raw_));
}

namespace detail {

void TreeHandle::set_span(Span span) {
    host().tree_set_span(ctx(), raw(), span.raw());
    token_ = nullptr;  // the read token no longer describes the tree
}

tg_tree TreeHandle::clone_raw() const {
    return token_ ? host().token_tree(ctx(), token_->id) : host().tree_clone(ctx(), tree_.raw());
}

}  // namespace detail

Ident::Ident(Str text, Span span)
    : TreeHandle(detail::host().ident_new(detail::ctx(), detail::raw(text), span.raw())) {}

Ident Ident::clone() const {
    return Ident(clone_raw());
}

Punct::Punct(char ch, Spacing spacing)
    : TreeHandle(detail::host().punct_new(detail::ctx(), static_cast<unsigned char>(ch),
                                          static_cast<std::uint8_t>(spacing))) {}

Punct Punct::clone() const {
    return Punct(clone_raw());
}

Literal Literal::string(Str value) {
    return Literal(detail::host().literal_string(detail::ctx(), detail::raw(value)));
}

Literal Literal::clone() const {
    return Literal(clone_raw());
}

Group::Group(Delimiter delimiter, TokenStream stream)
    : TreeHandle(detail::host().group_new(detail::ctx(), static_cast<std::uint8_t>(delimiter), stream.into_raw())) {}

TokenStream Group::stream() const {
    return TokenStream(detail::host().group_stream(detail::ctx(), raw()));
}

Group Group::clone() const {
    return Group(clone_raw());
}

TokenTree TokenTree::clone() const {
    switch (kind_) {
        case TokenKind::Group: return group_.clone();
        case TokenKind::Ident: return ident_.clone();
        case TokenKind::Punct: return punct_.clone();
        case TokenKind::Literal: break;
    }
    return literal_.clone();
}

Option<TokenTree> StreamIter::next() {
    tg_tree out{0};
    std::uint8_t kind = detail::host().iter_next(detail::ctx(), iter_.raw(), &out);
    if (kind == TG_END) return Option<TokenTree>();
    return Option<TokenTree>(TokenTree(static_cast<TokenKind>(kind), out));
}

TokenStream::TokenStream() : stream_(detail::host().stream_new(detail::ctx())) {}

bool TokenStream::is_empty() const {
    return detail::host().stream_is_empty(detail::ctx(), stream_.raw()) != 0;
}

TokenStream TokenStream::clone() const {
    return TokenStream(detail::host().stream_clone(detail::ctx(), stream_.raw()));
}

void TokenStream::push_raw(tg_tree tree) {
    detail::host().stream_push(detail::ctx(), stream_.raw(), tree);
}

void TokenStream::extend(TokenStream&& tail) {
    detail::host().stream_extend(detail::ctx(), stream_.raw(), tail.into_raw());
}

TokenStream TokenStream::parse(Str text) {
    return TokenStream(detail::host().stream_parse(detail::ctx(), detail::raw(text)));
}

StreamIter TokenStream::into_iter() && {
    return StreamIter(detail::host().iter_new(detail::ctx(), into_raw()));
}

}  // namespace toolgate
