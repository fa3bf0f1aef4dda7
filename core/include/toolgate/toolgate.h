/*
 * toolgate's C ABI: the contract between the C++ core and the host that owns
 * the tokens (the compiler's proc_macro bridge, or the native test host).
 *
 * Handles. Every handle is a 32-bit id into a table kept by the host for the
 * current invocation; id 0 is never a valid handle. Handles are not shared
 * between invocations and must not be used after they are released.
 *
 * Ownership, in one rule per kind of handle:
 *   - tg_span: a copyable value. Never released; valid for the invocation.
 *   - tg_tree, tg_stream, tg_iter: owned by whoever holds them. Every
 *     function below says which arguments it "consumes" (ownership passes to
 *     the host, the handle is dead afterwards); all other handle arguments
 *     are borrowed. Every handle a function returns is owned by the caller,
 *     who releases it with tree_release / stream_release / iter_release or
 *     passes it on to a consuming call.
 *   - tg_str returned by the host borrows host memory that stays valid until
 *     the tree it was read from is released or consumed. tg_str passed to the
 *     host is borrowed for the duration of the call; the host copies it.
 *
 * Failure. No host function fails when given valid arguments: arguments the
 * core passes are valid by construction (fixed identifier and punctuation
 * texts, live handles, the listed enum values). No C++ exception and no
 * foreign unwind may cross this interface in either direction.
 */
#ifndef TOOLGATE_TOOLGATE_H
#define TOOLGATE_TOOLGATE_H

#include "toolgate/types.h"

/* The C calling convention, named: cl.exe's /Gz or /Gv in CXXFLAGS would
 * otherwise make every function below __stdcall or __vectorcall on 32-bit
 * x86, which the host, calling through `extern "C"`, does not use. */
#ifdef _MSC_VER
#define TG_CALL __cdecl
#else
#define TG_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tg_span {
    uint32_t id;
} tg_span;
typedef struct tg_tree {
    uint32_t id;
} tg_tree;
typedef struct tg_stream {
    uint32_t id;
} tg_stream;
typedef struct tg_iter {
    uint32_t id;
} tg_iter;

/* UTF-8 text, not NUL-terminated. */
typedef struct tg_str {
    const char* ptr;
    size_t len;
} tg_str;

/* Kinds of token tree; iter_next returns TG_END when the stream is done. */
enum { TG_GROUP = 0, TG_IDENT = 1, TG_PUNCT = 2, TG_LITERAL = 3, TG_END = 4 };

/* Group delimiters. TG_NONE is the invisible delimiter. */
enum { TG_PARENTHESIS = 0, TG_BRACE = 1, TG_BRACKET = 2, TG_NONE = 3 };

/* Punctuation spacing. */
enum { TG_ALONE = 0, TG_JOINT = 1 };

/* A token of a stream read whole by stream_read or group_read: everything
 * the core reads from a token arrives with it, in one host call per stream
 * instead of several per token. 16 bytes on 64-bit hosts, as a huge read
 * holds one per token: the kind and what depends on it share `shape`. */
typedef struct tg_token {
    const char* text; /* an identifier's or literal's source text ("r#" kept); else null */
    uint32_t id;      /* names the token to group_read and token_tree; as a tg_span, the
                         token's span (a group's covers its delimiters) */
    uint32_t shape;   /* the kind in the low TG_TOKEN_KIND_BITS bits; above them, the
                         text's length for TG_IDENT and TG_LITERAL, the delimiter for
                         TG_GROUP, and for TG_PUNCT the spacing (one bit), then the
                         character */
} tg_token;

/* The layout of tg_token.shape. A text's length fits the bits above the
 * kind (under 2^30 bytes): a host refuses a token with a longer one. */
enum { TG_TOKEN_KIND_BITS = 2, TG_TOKEN_SPACING_BITS = 1 };

/* The token operations a host provides. `ctx` is passed back unchanged as the
 * first argument of every call. */
typedef struct tg_host {
    void* ctx;

    /* The span of the macro invocation. */
    tg_span(TG_CALL* call_site)(void* ctx);

    /* Any tree. */
    uint8_t(TG_CALL* tree_kind)(void* ctx, tg_tree tree);
    tg_span(TG_CALL* tree_span)(void* ctx, tg_tree tree); /* a group's covers its delimiters */
    void(TG_CALL* tree_set_span)(void* ctx, tg_tree tree, tg_span span);
    tg_tree(TG_CALL* tree_clone)(void* ctx, tg_tree tree);
    void(TG_CALL* tree_release)(void* ctx, tg_tree tree);
    /* Source text of an identifier ("r#" kept for raw ones) or a literal. */
    tg_str(TG_CALL* tree_text)(void* ctx, tg_tree tree);

    /* Identifiers: `text` is a valid, non-raw identifier or keyword. */
    tg_tree(TG_CALL* ident_new)(void* ctx, tg_str text, tg_span span);

    /* Punctuation: `ch` is one of the characters a Rust Punct may hold;
     * the new token has the call-site span. */
    tg_tree(TG_CALL* punct_new)(void* ctx, uint32_t ch, uint8_t spacing);
    uint32_t(TG_CALL* punct_char)(void* ctx, tg_tree punct);
    uint8_t(TG_CALL* punct_spacing)(void* ctx, tg_tree punct);

    /* A string literal with value `value`, escaped by the host, call-site span. */
    tg_tree(TG_CALL* literal_string)(void* ctx, tg_str value);

    /* Groups: group_new consumes `stream`; the group gets the call-site span.
     * group_stream returns a new handle to (a copy of) the inner tokens. */
    tg_tree(TG_CALL* group_new)(void* ctx, uint8_t delimiter, tg_stream stream);
    uint8_t(TG_CALL* group_delimiter)(void* ctx, tg_tree group);
    tg_stream(TG_CALL* group_stream)(void* ctx, tg_tree group);

    /* Streams. stream_push consumes `tree`; stream_extend consumes `tail` and
     * appends its top-level trees to `stream` without copying them one by one
     * through the core. */
    tg_stream(TG_CALL* stream_new)(void* ctx);
    uint8_t(TG_CALL* stream_is_empty)(void* ctx, tg_stream stream);
    void(TG_CALL* stream_push)(void* ctx, tg_stream stream, tg_tree tree);
    void(TG_CALL* stream_extend)(void* ctx, tg_stream stream, tg_stream tail);
    tg_stream(TG_CALL* stream_clone)(void* ctx, tg_stream stream);
    void(TG_CALL* stream_release)(void* ctx, tg_stream stream);

    /* Iteration over the top-level trees of a stream; groups are not entered.
     * iter_new consumes `stream`. iter_next stores the next tree in `*out`
     * (owned by the caller) and returns its kind, or returns TG_END. */
    tg_iter(TG_CALL* iter_new)(void* ctx, tg_stream stream);
    uint8_t(TG_CALL* iter_next)(void* ctx, tg_iter iter, tg_tree* out);
    void(TG_CALL* iter_release)(void* ctx, tg_iter iter);

    /* The tokens of Rust source text `text`, as the compiler reads them, every
     * token on the call-site span. `text` is fixed, well-formed source. */
    tg_stream(TG_CALL* stream_parse)(void* ctx, tg_str text);

    /* Streams read whole. stream_read consumes `stream`, stores in `*out` an
     * array of its top-level tokens in order and returns their number; groups
     * are not entered. group_read does the same for the contents of the
     * group token `group`. The arrays and their texts are the host's and stay
     * valid for the invocation. token_tree returns a new tree handle holding
     * (a copy of) token `token`, owned by the caller. */
    size_t(TG_CALL* stream_read)(void* ctx, tg_stream stream, const tg_token** out);
    size_t(TG_CALL* group_read)(void* ctx, uint32_t group, const tg_token** out);
    tg_tree(TG_CALL* token_tree)(void* ctx, uint32_t token);

    /* The span for the `::` that starts an absolute path in the output
     * (`::core::...`), at the place of `span`: one under which a leading `::`
     * names the extern crates on every edition of the compiled crate. */
    tg_span(TG_CALL* span_path_root)(void* ctx, tg_span span);

    /* `span`'s place, resolved as the macro's own tokens are (mixed site):
     * lints that the compiled crate does not apply inside a macro's output
     * leave a token with it alone. */
    tg_span(TG_CALL* span_mixed_site)(void* ctx, tg_span span);
} tg_host;

/* Every operation of tg_host, in declaration order, for code that handles
 * them all alike (forwarding hosts, the layout checks). The core checks at
 * compile time that this list and the struct agree; the Rust host's copy of
 * both structs is checked against this header by the crate's tests. */
/* clang-format off */
#define TG_HOST_OPERATIONS(X)                                                        \
    X(call_site)                                                                     \
    X(tree_kind) X(tree_span) X(tree_set_span) X(tree_clone) X(tree_release)         \
    X(tree_text)                                                                     \
    X(ident_new)                                                                     \
    X(punct_new) X(punct_char) X(punct_spacing)                                      \
    X(literal_string)                                                                \
    X(group_new) X(group_delimiter) X(group_stream)                                  \
    X(stream_new) X(stream_is_empty) X(stream_push) X(stream_extend) X(stream_clone) \
    X(stream_release)                                                                \
    X(iter_new) X(iter_next) X(iter_release)                                         \
    X(stream_parse)                                                                  \
    X(stream_read) X(group_read) X(token_tree)                                       \
    X(span_path_root) X(span_mixed_site)
/* clang-format on */

/* Kinds of macro in the table. */
enum { TG_ATTRIBUTE_MACRO = 1, TG_FUNCTION_MACRO = 2 };

typedef struct tg_macro {
    tg_str name;
    uint8_t kind;
} tg_macro;

/* The macros in registration order. */
extern const tg_macro tg_macros[];
extern const size_t tg_macro_count;

/* The index in tg_macros of the macro `name` (`len` bytes) of `kind`, or
 * tg_macro_count where the table has none. */
size_t TG_CALL tg_macro_index(const char* name, size_t len, uint8_t kind);

/*
 * Runs macro `index` of tg_macros with its argument stream and, for an
 * attribute macro, the item stream (pass {0} for a function-like macro).
 * Consumes `args` and `item`; returns the output stream, owned by the caller.
 * Never fails: every failure is a compile_error! invocation in the output.
 */
tg_stream TG_CALL tg_expand(size_t index, tg_stream args, tg_stream item, const tg_host* host);

#ifdef __cplusplus
}
#endif

#endif
