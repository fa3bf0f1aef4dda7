/*
 * Expands the macro table into three things that share its order: the selector entry functions,
 * the ENTRIES array that run() dispatches through, and the C array tg_macros that callers search
 * by name and kind. Because the order is shared, an index found by tg_macro_index also selects the
 * right function in run(). The attr and cfg entries turn a failed Result into a token stream
 * through expand::or_compile_error.
 */
#include "macros/lib.hpp"

#include "macros/attr.hpp"
#include "macros/expand.hpp"
#include "selectors/expr.hpp"
#include "support/move.hpp"
#include "toolgate/toolgate.h"

namespace toolgate {
namespace lib {
namespace {

// A selector attribute runs the selector of its keyword's row, whose kind
// picks the expansion's fast path.
#define TOOLGATE_SELECTOR_ENTRY(entry, text)                                                \
    static_assert(expr::keyword_index(text) < expr::KEYWORD_COUNT,                          \
                  "the SELECTOR row `" text                                                 \
                  "` names no row of expr::KEYWORDS: add the keyword there, "               \
                  "or make the macro an ATTRIBUTE with an entry of its own");               \
    TokenStream entry(TokenStream args, TokenStream item) {                                 \
        constexpr const expr::Keyword& keyword = expr::KEYWORDS[expr::keyword_index(text)]; \
        return expand::cfg(keyword, toolgate::move(args), toolgate::move(item));            \
    }
// The attr and cfg rows expand to nothing here because their functions are written out below.
#define TOOLGATE_NO_ENTRY(entry, text)
TOOLGATE_MACROS(TOOLGATE_SELECTOR_ENTRY, TOOLGATE_NO_ENTRY, TOOLGATE_NO_ENTRY)
#undef TOOLGATE_SELECTOR_ENTRY
#undef TOOLGATE_NO_ENTRY

Result<TokenStream> try_attr_entry(TokenStream args, TokenStream item) {
    TG_TRY(AttrArgs parsed, attr::parse(toolgate::move(args)));
    return expand::try_attr(toolgate::move(parsed), toolgate::move(item));
}

// The fallible steps sit in try_attr_entry, which can return a Result early, while this wrapper
// has the plain signature that AttributeEntry needs.
TokenStream attr(TokenStream args, TokenStream item) {
    return expand::or_compile_error(try_attr_entry(toolgate::move(args), toolgate::move(item)));
}

TokenStream cfg(TokenStream input) {
    return expand::or_compile_error(expand::try_expression(toolgate::move(input)));
}

// Entries in table order, beside the records of tg_macros.
using AttributeEntry = TokenStream (*)(TokenStream, TokenStream);
using FunctionEntry = TokenStream (*)(TokenStream);

// Exactly one pointer is set in each row, and run() tells the two kinds apart by testing function
// for null.
struct Entry {
    AttributeEntry attribute;
    FunctionEntry function;
};

#define TOOLGATE_ATTRIBUTE_ENTRY(entry, text) {entry, nullptr},
#define TOOLGATE_FUNCTION_ENTRY(entry, text) {nullptr, entry},
constexpr Entry ENTRIES[] = {
    TOOLGATE_MACROS(TOOLGATE_ATTRIBUTE_ENTRY, TOOLGATE_ATTRIBUTE_ENTRY, TOOLGATE_FUNCTION_ENTRY)};
#undef TOOLGATE_ATTRIBUTE_ENTRY
#undef TOOLGATE_FUNCTION_ENTRY

}  // namespace

// The index is used unchecked, so a caller must first turn away tg_macro_count, which
// tg_macro_index returns when nothing matches.
TokenStream run(std::size_t index, TokenStream args, TokenStream item) {
    const Entry& entry = ENTRIES[index];
    if (entry.function) return entry.function(toolgate::move(args));
    return entry.attribute(toolgate::move(args), toolgate::move(item));
}

}  // namespace lib
}  // namespace toolgate

extern "C" {

// The name must be a string literal: sizeof counts its terminating NUL, so "since" gives 6 - 1 =
// 5.
#define TOOLGATE_ATTRIBUTE_RECORD(entry, text) {{text, sizeof text - 1}, TG_ATTRIBUTE_MACRO},
#define TOOLGATE_FUNCTION_RECORD(entry, text) {{text, sizeof text - 1}, TG_FUNCTION_MACRO},
const tg_macro tg_macros[] = {
    TOOLGATE_MACROS(TOOLGATE_ATTRIBUTE_RECORD, TOOLGATE_ATTRIBUTE_RECORD, TOOLGATE_FUNCTION_RECORD)};
#undef TOOLGATE_ATTRIBUTE_RECORD
#undef TOOLGATE_FUNCTION_RECORD

const size_t tg_macro_count = sizeof tg_macros / sizeof tg_macros[0];

// The kind must match as well as the name: "cfg" is found at index 9 as a function macro, but
// asking for it as an attribute gives 10, the count.
size_t TG_CALL tg_macro_index(const char* name, size_t len, uint8_t kind) {
    toolgate::Str wanted(name, len);
    size_t index = 0;
    while (index < tg_macro_count && (tg_macros[index].kind != kind ||
                                      toolgate::Str(tg_macros[index].name.ptr, tg_macros[index].name.len) != wanted))
        ++index;
    return index;
}

}  // extern "C"
