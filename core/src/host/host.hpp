// C++ value wrappers over the host's C ABI. Core code reads as ordinary token
// code; every operation is one call through the table of the current host,
// except on a token read with its stream (stream_read, group_read), whose
// kind, text, character, delimiter and span come with it: such a token gets
// a tree handle of its own only when it is passed on to the host.
//
// The current host is set for the duration of one invocation by HostScope
// (the entry does this) and never kept across invocations.
//
// What the token readers run on every token (reading a read token, the
// handles' moves and releases) is inline here; what makes, changes or copies
// trees and streams is defined once, in host.cpp: every unit that includes
// this header would otherwise compile its own copy of each.
#ifndef TOOLGATE_HOST_HPP
#define TOOLGATE_HOST_HPP

#include "support/base.hpp"

#include "support/check.hpp"
#include "support/move.hpp"
#include "support/option.hpp"
#include "support/text.hpp"
#include "toolgate/toolgate.h"

namespace toolgate {

namespace detail {
inline thread_local const tg_host* current_host = nullptr;
inline const tg_host& host() {
    TOOLGATE_ASSERT(current_host != nullptr, "a host operation outside any HostScope");
    return *current_host;
}
inline void* ctx() {
    return host().ctx;
}
inline tg_str raw(Str s) {
    return tg_str{s.data(), s.size()};
}
inline Str str(tg_str s) {
    return Str(s.ptr, s.len);
}
}  // namespace detail

// The fields of a token record, as tg_token.shape packs them.
namespace token_record {
inline std::uint8_t kind(const tg_token& token) {
    return static_cast<std::uint8_t>(token.shape & ((1u << TG_TOKEN_KIND_BITS) - 1));
}
inline Str text(const tg_token& token) {
    return Str(token.text, token.shape >> TG_TOKEN_KIND_BITS);
}
inline std::uint8_t delimiter(const tg_token& token) {
    return static_cast<std::uint8_t>(token.shape >> TG_TOKEN_KIND_BITS);
}
inline std::uint8_t spacing(const tg_token& token) {
    return static_cast<std::uint8_t>((token.shape >> TG_TOKEN_KIND_BITS) & ((1u << TG_TOKEN_SPACING_BITS) - 1));
}
inline char32_t ch(const tg_token& token) {
    return token.shape >> (TG_TOKEN_KIND_BITS + TG_TOKEN_SPACING_BITS);
}
inline tg_span span(const tg_token& token) {
    return tg_span{token.id};
}
}  // namespace token_record

// Makes `host` the current host until the scope ends; scopes nest.
class HostScope {
public:
    explicit HostScope(const tg_host* host) : saved_(detail::current_host) { detail::current_host = host; }
    ~HostScope() { detail::current_host = saved_; }
    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;

private:
    const tg_host* saved_;
};

enum class Delimiter : std::uint8_t {
    Parenthesis = TG_PARENTHESIS,
    Brace = TG_BRACE,
    Bracket = TG_BRACKET,
    None = TG_NONE,
};

enum class Spacing : std::uint8_t { Alone = TG_ALONE, Joint = TG_JOINT };

enum class TokenKind : std::uint8_t {
    Group = TG_GROUP,
    Ident = TG_IDENT,
    Punct = TG_PUNCT,
    Literal = TG_LITERAL,
};

// A source location: a copyable value that needs no release.
class Span {
public:
    explicit Span(tg_span raw) : raw_(raw) {}
    static Span call_site();
    // The span for a leading `::` here, so that `::core::...` resolves on
    // every edition (see tg_host::span_path_root).
    Span path_root() const;
    // This span's place, resolved as the macro's own tokens (see
    // tg_host::span_mixed_site).
    Span mixed_site() const;
    tg_span raw() const { return raw_; }

private:
    tg_span raw_;
};

class TokenStream;

namespace detail {
// Owns one handle of type `Raw` (id 0: none) and gives it back through the
// host operation `release`, unless ownership is given up first. Move-only;
// a moved-from value holds no handle.
template <class Raw, void (TG_CALL* tg_host::*release)(void*, Raw)>
class Owned {
public:
    explicit Owned(Raw raw) : raw_(raw) {}
    Owned(Owned&& other) noexcept : raw_(other.into_raw()) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            drop();
            raw_ = other.into_raw();
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { drop(); }

    Raw raw() const { return raw_; }
    // Gives up ownership of the handle.
    Raw into_raw() {
        Raw r = raw_;
        raw_.id = 0;
        return r;
    }

private:
    void drop() {
        if (raw_.id != 0) (host().*release)(ctx(), raw_);
    }
    Raw raw_;
};

using OwnedTree = Owned<tg_tree, &tg_host::tree_release>;

// Owns one tree handle, or stands for a token read with its stream (whose
// handle is made when first needed); the base of the four kinds of token.
// A moved-from handle may only be destroyed or assigned to.
class TreeHandle {
public:
    explicit TreeHandle(tg_tree raw) : tree_(raw), token_(nullptr) {}
    explicit TreeHandle(const tg_token* token) : tree_(tg_tree{0}), token_(token) {}

    Span span() const {
        return token_ ? Span(token_record::span(*token_)) : Span(host().tree_span(ctx(), tree_.raw()));
    }
    void set_span(Span span);
    // The tree handle, made from the read token on first use.
    tg_tree raw() const {
        if (tree_.raw().id == 0 && token_) tree_ = OwnedTree(host().token_tree(ctx(), token_->id));
        return tree_.raw();
    }
    // Gives up ownership of the handle.
    tg_tree into_raw() {
        raw();
        token_ = nullptr;
        return tree_.into_raw();
    }
    // The token as read with its stream; null for a tree made or changed by the core.
    const tg_token* token() const { return token_; }

protected:
    tg_tree clone_raw() const;

private:
    mutable OwnedTree tree_;
    const tg_token* token_;
};
}  // namespace detail

class Ident : public detail::TreeHandle {
public:
    explicit Ident(tg_tree raw) : TreeHandle(raw) {}
    explicit Ident(detail::TreeHandle&& handle) : TreeHandle(toolgate::move(handle)) {}
    // A plain, non-raw identifier; `text` must be a valid identifier or keyword.
    Ident(Str text, Span span);
    // The text as written, "r#" kept for a raw identifier. Valid while *this lives.
    Str text() const {
        return token() ? token_record::text(*token()) : detail::str(detail::host().tree_text(detail::ctx(), raw()));
    }
    Ident clone() const;
};

class Punct : public detail::TreeHandle {
public:
    explicit Punct(tg_tree raw) : TreeHandle(raw) {}
    explicit Punct(detail::TreeHandle&& handle) : TreeHandle(toolgate::move(handle)) {}
    // A punctuation token with the call-site span.
    Punct(char ch, Spacing spacing);
    char32_t as_char() const {
        return token() ? token_record::ch(*token()) : detail::host().punct_char(detail::ctx(), raw());
    }
    Spacing spacing() const {
        return static_cast<Spacing>(token() ? token_record::spacing(*token())
                                            : detail::host().punct_spacing(detail::ctx(), raw()));
    }
    Punct clone() const;
};

class Literal : public detail::TreeHandle {
public:
    explicit Literal(tg_tree raw) : TreeHandle(raw) {}
    explicit Literal(detail::TreeHandle&& handle) : TreeHandle(toolgate::move(handle)) {}
    // A string literal whose value is `value`, escaped by the host; call-site span.
    static Literal string(Str value);
    // The literal's source text, such as `1.34` or `"a\"b"`. Valid while *this lives.
    Str text() const {
        return token() ? token_record::text(*token()) : detail::str(detail::host().tree_text(detail::ctx(), raw()));
    }
    Literal clone() const;
};

class Group : public detail::TreeHandle {
public:
    explicit Group(tg_tree raw) : TreeHandle(raw) {}
    explicit Group(detail::TreeHandle&& handle) : TreeHandle(toolgate::move(handle)) {}
    // A group around `stream`, with the call-site span.
    Group(Delimiter delimiter, TokenStream stream);
    Delimiter delimiter() const {
        return static_cast<Delimiter>(token() ? token_record::delimiter(*token())
                                              : detail::host().group_delimiter(detail::ctx(), raw()));
    }
    // A new stream holding the inner tokens, without the delimiters.
    TokenStream stream() const;
    Group clone() const;
};

// Exactly one of Group, Ident, Punct, Literal.
class TokenTree {
public:
    TokenTree(Group&& t) : kind_(TokenKind::Group) { new (&group_, Placement{}) Group(toolgate::move(t)); }
    TokenTree(Ident&& t) : kind_(TokenKind::Ident) { new (&ident_, Placement{}) Ident(toolgate::move(t)); }
    TokenTree(Punct&& t) : kind_(TokenKind::Punct) { new (&punct_, Placement{}) Punct(toolgate::move(t)); }
    TokenTree(Literal&& t) : kind_(TokenKind::Literal) { new (&literal_, Placement{}) Literal(toolgate::move(t)); }
    // Takes ownership of a raw handle of the given kind.
    TokenTree(TokenKind kind, tg_tree raw) : kind_(kind) { construct(detail::TreeHandle(raw)); }
    // A token read with its stream.
    explicit TokenTree(const tg_token* token) : kind_(static_cast<TokenKind>(token_record::kind(*token))) {
        construct(detail::TreeHandle(token));
    }
    TokenTree(TokenTree&& other) noexcept : kind_(other.kind_) { construct(toolgate::move(other.handle())); }
    TokenTree& operator=(TokenTree&& other) noexcept {
        if (this != &other) {
            destroy();
            kind_ = other.kind_;
            construct(toolgate::move(other.handle()));
        }
        return *this;
    }
    TokenTree(const TokenTree&) = delete;
    TokenTree& operator=(const TokenTree&) = delete;
    ~TokenTree() { destroy(); }

    TokenKind kind() const { return kind_; }
    Span span() const { return handle().span(); }
    void set_span(Span span) { handle().set_span(span); }
    TokenTree clone() const;

    // Typed views: null when the tree is of another kind.
    const Group* group() const { return kind_ == TokenKind::Group ? &group_ : nullptr; }
    const Ident* ident() const { return kind_ == TokenKind::Ident ? &ident_ : nullptr; }
    const Punct* punct() const { return kind_ == TokenKind::Punct ? &punct_ : nullptr; }
    const Literal* literal() const { return kind_ == TokenKind::Literal ? &literal_ : nullptr; }

    // Convenience tests used by the parsers.
    bool is_group(Delimiter d) const { return group() && group_.delimiter() == d; }
    bool is_punct(char32_t ch) const { return punct() && punct_.as_char() == ch; }
    bool is_ident(Str text) const { return ident() && ident_.text() == text; }

    // Moves the typed token out; the tree must be of that kind.
    Group into_group() && {
        TOOLGATE_ASSERT(kind_ == TokenKind::Group, "TokenTree::into_group of a tree that is no group");
        return Group(toolgate::move(handle()));
    }
    Ident into_ident() && {
        TOOLGATE_ASSERT(kind_ == TokenKind::Ident, "TokenTree::into_ident of a tree that is no identifier");
        return Ident(toolgate::move(handle()));
    }
    Literal into_literal() && {
        TOOLGATE_ASSERT(kind_ == TokenKind::Literal, "TokenTree::into_literal of a tree that is no literal");
        return Literal(toolgate::move(handle()));
    }

    tg_tree raw() const { return handle().raw(); }
    tg_tree into_raw() && { return handle().into_raw(); }

private:
    detail::TreeHandle& handle() {
        switch (kind_) {
            case TokenKind::Group: return group_;
            case TokenKind::Ident: return ident_;
            case TokenKind::Punct: return punct_;
            case TokenKind::Literal: break;
        }
        return literal_;
    }
    const detail::TreeHandle& handle() const { return const_cast<TokenTree*>(this)->handle(); }
    void construct(detail::TreeHandle&& handle) {
        switch (kind_) {
            case TokenKind::Group: new (&group_, Placement{}) Group(toolgate::move(handle)); return;
            case TokenKind::Ident: new (&ident_, Placement{}) Ident(toolgate::move(handle)); return;
            case TokenKind::Punct: new (&punct_, Placement{}) Punct(toolgate::move(handle)); return;
            case TokenKind::Literal: new (&literal_, Placement{}) Literal(toolgate::move(handle)); return;
        }
        TOOLGATE_ASSERT(false, "a token tree of no known kind (from the host)");
    }
    void destroy() {
        switch (kind_) {
            case TokenKind::Group: group_.~Group(); return;
            case TokenKind::Ident: ident_.~Ident(); return;
            case TokenKind::Punct: punct_.~Punct(); return;
            case TokenKind::Literal: literal_.~Literal(); return;
        }
    }

    TokenKind kind_;
    union {
        Group group_;
        Ident ident_;
        Punct punct_;
        Literal literal_;
    };
};

// Iterates the top-level trees of a stream, groups not entered.
class StreamIter {
public:
    Option<TokenTree> next();

private:
    friend class TokenStream;
    explicit StreamIter(tg_iter raw) : iter_(raw) {}
    detail::Owned<tg_iter, &tg_host::iter_release> iter_;
};

// An owned sequence of token trees.
class TokenStream {
public:
    // A new empty stream.
    TokenStream();
    explicit TokenStream(tg_stream raw) : stream_(raw) {}
    // A stream of one tree.
    explicit TokenStream(TokenTree&& tree) : TokenStream() { push(toolgate::move(tree)); }

    bool is_empty() const;
    TokenStream clone() const;

    // Appends one tree (consumed).
    void push(TokenTree&& tree) { push_raw(toolgate::move(tree).into_raw()); }
    template <class T>
    void push(T&& token) {
        push_raw(token.into_raw());
    }
    // Appends every top-level tree of `tail` (consumed) in order.
    void extend(TokenStream&& tail);

    // The tokens of fixed, well-formed Rust source text, all on the call-site
    // span: one host call where building them would take one per token.
    static TokenStream parse(Str text);

    // Consumes the stream into an iterator over its top-level trees.
    StreamIter into_iter() &&;

    // Consumes the stream into the host's array of its top-level tokens, in
    // one host call; `*out` stays valid for the invocation.
    std::size_t read(const tg_token** out) && { return detail::host().stream_read(detail::ctx(), into_raw(), out); }

    tg_stream raw() const { return stream_.raw(); }
    tg_stream into_raw() { return stream_.into_raw(); }

private:
    // Appends the tree `tree` (consumed).
    void push_raw(tg_tree tree);

    detail::Owned<tg_stream, &tg_host::stream_release> stream_;
};

// The host's array of the tokens inside a group read with its stream, in one
// host call; `*out` stays valid for the invocation.
inline std::size_t read_group(const tg_token& group, const tg_token** out) {
    return detail::host().group_read(detail::ctx(), group.id, out);
}

}  // namespace toolgate

#endif
