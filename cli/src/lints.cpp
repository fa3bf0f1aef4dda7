/*
 * Holds the table of lints and the lookups over it: from enumerator to row, from a written name to
 * its enumerator, from enumerator to printed path, and from a misspelt name to a suggestion. The
 * lookups share one constant table, so a lint's name, level and explanation are stated once. The
 * tool prefix is not stored in the names; it is stripped before comparing and put back when a path
 * is built.
 */
#include "lints.hpp"

#include "similar.hpp"

namespace toolgate::cli {
namespace {

constexpr std::string_view kPrefix = "toolgate::";

bool has_prefix(std::string_view name) {
    // `substr` stops at the end of a shorter name, which then compares unequal.
    return name.substr(0, kPrefix.size()) == kPrefix;
}

}  // namespace

// One row for each enumerator of `Lint`, with the array size spelled out here and in the header. A
// new lint needs an enumerator, a row and both sizes raised; a row left out would be filled with
// zeros and a null name. Rows that end after the explanation take `tool = true` from the member's
// default, and the last row sets it to false.
const LintInfo kLints[16] = {
    {Lint::Malformed, "malformed", Level::Deny,
     "A selector the macro rejects: the macro expands to `compile_error!` on every compiler, so the crate does not "
     "build. The message is the macro's own."},
    {Lint::AlwaysTrue, "always_true", Level::Warn,
     "A selector that holds on every compiler at or after the minimum supported release (the crate's "
     "`rust-version`, or toolgate's own 1.63 when that is older): the gate keeps its item everywhere and can go. "
     "`toolgate audit --fix` removes it, and the imports it leaves unused."},
    {Lint::AlwaysFalse, "always_false", Level::Warn,
     "A selector that holds on no compiler at or after the minimum supported release: the gated item is dead code. "
     "The audit never deletes it; remove it by hand or allow the lint where it is kept on purpose."},
    {Lint::BelowDeriveOrTest, "below_derive_or_test", Level::Deny,
     "A toolgate attribute below `#[derive]` or `#[test]`: those expand first, so the derived code or the test "
     "harness sees the item before the gate changes it. Move the toolgate attribute above them."},
    {Lint::FileModule, "file_module", Level::Deny,
     "A toolgate attribute on a module declared without a body (`mod name;`), which stable compilers reject "
     "(non-inline modules in proc macro input are unstable). Gate the items inside the module instead."},
    {Lint::ConstOnNonFn, "const_on_non_fn", Level::Deny,
     "`attr(S, const)` on an item that is not a function: where S holds, `const` lands on something that cannot "
     "take it and the compiler rejects the item."},
    {Lint::MalformedAttrList, "malformed_attr_list", Level::Deny,
     "`attr(S, ...)` with an attribute list the compiler cannot read (an empty element, or one that is not `PATH`, "
     "`PATH(...)` or `PATH = VALUE`): accepted where S fails, rejected where it holds."},
    {Lint::OnStatement, "on_statement", Level::Deny,
     "A toolgate attribute on a statement or an expression in a block: stable compilers reject attribute macros "
     "there (\"custom attributes cannot be applied to statements\"). Gate an item instead."},
    {Lint::ConstOnConstFn, "const_on_const_fn", Level::Deny,
     "`attr(S, const)` on a function that is `const` already: where S holds, the function gets a second `const`, "
     "which the compiler rejects."},
    {Lint::Misplaced, "misplaced", Level::Deny,
     "A toolgate attribute on a struct field, an enum variant, a match arm or a function parameter. Attribute "
     "macros stand only on items, so every compiler rejects it (\"expected non-macro attribute, found attribute "
     "macro\"). Gate the whole item, or pick between two versions of it. `#[toolgate::cfg(...)]` is reported "
     "too: `cfg!` is a function-like macro (\"expected attribute, found macro\")."},
    {Lint::InnerAttribute, "inner_attribute", Level::Deny,
     "A toolgate attribute written as an inner attribute (`#![toolgate::...]`): stable and beta compilers reject "
     "it (\"inner macro attributes are unstable\"), nightlies unless the crate enables "
     "`#![feature(custom_inner_attributes)]`. Put the attribute on the item from outside "
     "(`#[toolgate::since(1.80)] mod m { ... }`), or on the items inside."},
    {Lint::UnknownMacro, "unknown_macro", Level::Deny,
     "A path into toolgate that names no macro of it, such as `#[toolgate::sicne(1.80)]`: the compiler cannot "
     "resolve it (E0433). The message names the macro it was likely meant to be."},
    {Lint::KeyValue, "key_value", Level::Deny,
     "A toolgate attribute in the key-value form, `#[toolgate::since = \"1.80\"]`: the compiler does not support "
     "key-value macro attributes. Write the selector in parentheses, `#[toolgate::since(1.80)]`."},
    {Lint::ImpossibleDate, "impossible_date", Level::Warn,
     "A nightly date that is no day of the calendar (`2025-02-30`, month or day 0). The macros read a date as "
     "numbers and compare them (month at most 12, day at most 31), so the gate still builds, but it decides by a "
     "day that never comes: write the day meant."},
    {Lint::OnMacroCall, "on_macro_call", Level::Warn,
     "A selector attribute on a macro call (`#[toolgate::since(1.70)] make!(f);`) in a crate that enables "
     "toolgate's `clippy-msrv` feature. The gate itself works, but the compiler drops attributes on a macro call, "
     "so the `#[clippy::msrv]` mark never reaches the items the macro produces and clippy judges them by the "
     "crate's `rust-version`. Gate or mark the items inside the macro instead."},
    {Lint::UnknownLints, "unknown_lints", Level::Warn,
     "A lint name that does not exist, given to `-A`/`-W`/`-D` or in a `toolgate: allow(...)` comment; the "
     "message names the lint it was likely meant to be.",
     false},
};

// The scan has no end check: it relies on each enumerator having a row and would run past the
// table without one.
const LintInfo& lint_info(Lint lint) {
    const LintInfo* info = kLints;
    while (info->lint != lint) ++info;
    return *info;
}

std::optional<Lint> lint_named(std::string_view name) {
    bool prefixed = has_prefix(name);
    // Removed from the local view only; `prefixed` remembers it for the test below.
    if (prefixed) name.remove_prefix(kPrefix.size());
    // A prefixed name matches only the tool's own lints, so `toolgate::unknown_lints` finds
    // nothing, while a bare name may match either sort. The comparison is exact: `Always_True` is
    // not `always_true`.
    for (const LintInfo& info : kLints)
        if (name == info.name && (info.tool || !prefixed)) return info.lint;
    return std::nullopt;
}

std::string lint_path(Lint lint) {
    const LintInfo& info = lint_info(lint);
    // `info.name` is a plain C string, so both branches build a `std::string` for `+` to append
    // to.
    return (info.tool ? std::string(kPrefix) : std::string()) + info.name;
}

std::optional<std::string> similar_lint(std::string_view name) {
    bool prefixed = has_prefix(name);
    // The prefix is set aside so that only the part after it is compared with the stored names,
    // which do not carry it.
    if (prefixed) name.remove_prefix(kPrefix.size());
    std::vector<std::string_view> names;
    // The same rule as in `lint_named` picks the candidates: after `toolgate::`, `unknown_lints`
    // is not offered, since that lookup would refuse it.
    for (const LintInfo& info : kLints)
        if (info.tool || !prefixed) names.push_back(info.name);
    std::optional<std::string_view> best = similar_word(name, names);
    if (!best) return std::nullopt;
    // If `always_true` is the best match for `toolgate::always_tru`, the result is
    // `toolgate::always_true`.
    return (prefixed ? std::string(kPrefix) : std::string()) + std::string(*best);
}

}  // namespace toolgate::cli
