/*
 * Binds the macro entries to their expansion code and publishes their names and kinds in a table.
 * run() picks an entry by index, and that index must mean the same macro in ENTRIES and tg_macros,
 * so both lists keep one order. Most entries pass their macro's name to expand::cfg; attr and cfg
 * instead turn a failed result into tokens through or_compile_error.
 */
#include "lib.hpp"

#include "attr.hpp"
#include "expand.hpp"
#include "move.hpp"
#include "toolgate/toolgate.h"

namespace toolgate {
namespace lib {

TokenStream stable(TokenStream args, TokenStream item) {
    return expand::cfg("stable", toolgate::move(args), toolgate::move(item));
}
TokenStream beta(TokenStream args, TokenStream item) {
    return expand::cfg("beta", toolgate::move(args), toolgate::move(item));
}
TokenStream nightly(TokenStream args, TokenStream item) {
    return expand::cfg("nightly", toolgate::move(args), toolgate::move(item));
}
TokenStream since(TokenStream args, TokenStream item) {
    return expand::cfg("since", toolgate::move(args), toolgate::move(item));
}
TokenStream before(TokenStream args, TokenStream item) {
    return expand::cfg("before", toolgate::move(args), toolgate::move(item));
}
// The underscore is needed because `not` is a reserved word in C++; the string passed on is the
// macro's name without it.
TokenStream not_(TokenStream args, TokenStream item) {
    return expand::cfg("not", toolgate::move(args), toolgate::move(item));
}
TokenStream any(TokenStream args, TokenStream item) {
    return expand::cfg("any", toolgate::move(args), toolgate::move(item));
}
TokenStream all(TokenStream args, TokenStream item) {
    return expand::cfg("all", toolgate::move(args), toolgate::move(item));
}

namespace {
// A separate function returning Result, so that TG_TRY can leave early: item is expanded only if
// the arguments parsed.
Result<TokenStream> try_attr_entry(TokenStream args, TokenStream item) {
    TG_TRY(AttrArgs parsed, attr::parse(toolgate::move(args)));
    return expand::try_attr(toolgate::move(parsed), toolgate::move(item));
}
}  // namespace

TokenStream attr(TokenStream args, TokenStream item) {
    return expand::or_compile_error(try_attr_entry(toolgate::move(args), toolgate::move(item)));
}

TokenStream cfg(TokenStream input) {
    return expand::or_compile_error(expand::try_expression(toolgate::move(input)));
}

namespace {

// Entries in table order, beside the records of tg_macros.
using AttributeEntry = TokenStream (*)(TokenStream, TokenStream);
using FunctionEntry = TokenStream (*)(TokenStream);

// Each row sets exactly one of the two pointers, and run() relies on this to tell the two kinds of
// macro apart.
struct Entry {
    AttributeEntry attribute;
    FunctionEntry function;
};

constexpr Entry ENTRIES[] = {
    {stable, nullptr}, {beta, nullptr}, {nightly, nullptr}, {since, nullptr}, {before, nullptr},
    {not_, nullptr},   {any, nullptr},  {all, nullptr},     {attr, nullptr},  {nullptr, cfg},
};

}  // namespace

TokenStream run(std::size_t index, TokenStream args, TokenStream item) {
    // The index is not checked here. Index 0 calls stable with both streams; index 9 has a
    // function pointer, so cfg gets args alone.
    const Entry& entry = ENTRIES[index];
    if (entry.function) return entry.function(toolgate::move(args));
    return entry.attribute(toolgate::move(args), toolgate::move(item));
}

}  // namespace lib
}  // namespace toolgate

namespace {
template <std::size_t N>
constexpr tg_str name(const char (&text)[N]) {
    // N counts the terminating zero, which the length leaves out: "beta" has N = 5 and length 4.
    return tg_str{text, N - 1};
}
}  // namespace

extern "C" {

const tg_macro tg_macros[] = {
    {name("stable"), TG_ATTRIBUTE_MACRO}, {name("beta"), TG_ATTRIBUTE_MACRO},   {name("nightly"), TG_ATTRIBUTE_MACRO},
    {name("since"), TG_ATTRIBUTE_MACRO},  {name("before"), TG_ATTRIBUTE_MACRO}, {name("not"), TG_ATTRIBUTE_MACRO},
    {name("any"), TG_ATTRIBUTE_MACRO},    {name("all"), TG_ATTRIBUTE_MACRO},    {name("attr"), TG_ATTRIBUTE_MACRO},
    {name("cfg"), TG_FUNCTION_MACRO},
};

const size_t tg_macro_count = sizeof tg_macros / sizeof tg_macros[0];

}  // extern "C"

// Catches a row added to one table alone. It compares only the counts, so the matching order must
// be kept by hand.
static_assert(sizeof toolgate::lib::ENTRIES / sizeof toolgate::lib::ENTRIES[0] ==
                  sizeof tg_macros / sizeof tg_macros[0],
              "one entry per macro record");
