// Finding the uses of toolgate's macros in a file's tokens.
//
// A use is recognised by its path, as the compiler would resolve it for a
// crate that follows the usual patterns:
// - `toolgate::NAME` (or `::toolgate::NAME`), and `ALIAS::NAME` where ALIAS is
//   a name for the crate: a dependency renamed in Cargo.toml, an
//   `extern crate toolgate as ALIAS;` anywhere in the crate, or a
//   `use toolgate as ALIAS;` in the same file;
// - a bare `NAME` (or its alias) imported in the same file by
//   `use toolgate::NAME;`, `use toolgate::NAME as ALIAS;`, a brace group, or
//   `use toolgate::*;` (all but `cfg`, which a glob leaves ambiguous with the
//   compiler's own `cfg!`, an error), and in every file after
//   `#[macro_use] extern crate toolgate;` (all of them, `cfg` included, as the
//   compiler resolves them). An import counts for its whole file, whatever
//   module it sits in; local items that shadow an imported name are not
//   looked for.
// Attribute uses are `#[NAME]`, `#[NAME(...)]` (also with `[...]` or `{...}`),
// inner `#![...]`, and attributes inside `#[cfg_attr(predicate, ...)]`;
// `cfg` is recognised only as the function-like `cfg!(...)`, since an
// attribute `cfg` is the compiler's own. A raw `r#NAME` names NAME.
#ifndef TOOLGATE_CLI_GATES_HPP
#define TOOLGATE_CLI_GATES_HPP

#include <map>
#include <set>
#include <string>
#include <vector>

#include "lexed.hpp"

namespace toolgate::cli {

// The macros' names, from the core's macro table (`cfg` last).
const std::vector<std::string>& macro_names();

// How a macro reads its input, from its row in the core's table: a
// function-like macro takes a selector (`cfg!`); an attribute macro named
// by a selector keyword is that selector (`#[since(1.80)]`, and an alias
// row of the keyword table the same); any other attribute macro takes a
// selector and attributes (`attr`).
enum class MacroForm { Selector, Attr, Cfg };
MacroForm macro_form(const std::string& name);

// The macros `use toolgate::*;` brings in: all but those named like a macro
// of the compiler's prelude (`cfg`), which a glob leaves ambiguous, an error.
const std::vector<std::string>& glob_imported_names();

// Names by which the macros can be reached.
struct Names {
    // Paths starting with one of these reach the crate: `toolgate::since`.
    std::set<std::string> crates;
    // Bare local name -> macro name: `use toolgate::since as from;` gives
    // "from" -> "since".
    std::map<std::string, std::string> bare;
};

// What a file declares for the whole crate: `extern crate toolgate as X;`
// adds X to `crates`, `#[macro_use] extern crate toolgate;` every macro name
// to `bare` (`#[macro_use(since)]` only those listed).
void collect_crate_names(const TokenStream& tokens, const Names& known, Names& crate_wide);

// The names that reach the macros in one file: `crate_wide` plus the file's
// own `use` items.
Names file_names(const TokenStream& tokens, const Names& crate_wide);

// What an attribute use stands on. In a block, what is not an item is a
// statement (`let`, a macro call) or an expression, which attribute macros
// cannot stand on; nor can they stand on fields, variants, match arms and
// parameters. A macro call among items is an item.
enum class ItemKind {
    None,
    Fn,
    ConstFn,
    FileModule,
    MacroCall,
    Statement,
    Expression,
    Field,
    Variant,
    Arm,
    Param,
    Other
};

// One use of a macro.
struct Use {
    std::string name;     // the macro: "since", "attr", "cfg", ...
    TokenStream input{};  // the tokens between the delimiters (attribute arguments, or cfg!'s input)
    Range invocation{};   // `#[...]`, the attribute inside cfg_attr, or `path!(...)`
    Range inside{};       // the bytes between the delimiters; empty at the path's end without them
    Range path{};         // the macro's path as written
    // `#[toolgate::since = "1.80"]`, which the compiler does not accept of a
    // macro: `input` is the value.
    bool key_value = false;
    // A path into the crate naming no macro of it (`toolgate::sicne`):
    // `name` is the name as written.
    bool unknown = false;
    // A function-like macro written as an attribute, `#[toolgate::cfg(x)]`.
    bool function_as_attribute = false;
    // Holds `$`: a macro_rules template, decided only once expanded.
    bool templated = false;
    // Attribute uses: inside `#[cfg_attr(...)]`, an inner `#![...]`.
    bool in_cfg_attr = false;
    bool inner_attribute = false;
    ItemKind item = ItemKind::None;
    // `derive` or `test` when such an attribute stands above this one, also
    // inside `cfg_attr`.
    std::string expanded_first;
    // Where `const` goes on the function the attribute stands on: before
    // `async`, `unsafe`, `extern` or `fn`.
    std::size_t const_position = 0;
    // The selector attributes (by index among the file's uses) that keep or
    // remove an item this use lies in, or stand above it on its own item
    // (they expand first): the use matters only where all of them hold.
    std::vector<std::size_t> enclosing{};
};

std::vector<Use> find_uses(const LexedFile& file, const TokenStream& tokens, const Names& names);

}  // namespace toolgate::cli

#endif
