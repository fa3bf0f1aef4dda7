// The `use` items that bring toolgate's macros into a file by a bare name,
// for `--fix`: once its gates are gone, an import nothing refers to any more
// would fail a crate that denies `unused_imports`, so it goes too, as
// `cargo fix` removes unused imports: the whole item, or the name from a
// list with its comma (a list left with one name loses its braces).
//
// Only private imports (`use`, no visibility) are read: any other may be
// used from outside the file. A glob `use toolgate::*;` binds the macros
// `glob_imported_names` lists; `use toolgate as tg;` and
// `use toolgate::{self as tg};` bind `tg`, a name for the crate.
#ifndef TOOLGATE_CLI_IMPORTS_HPP
#define TOOLGATE_CLI_IMPORTS_HPP

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "findings.hpp"
#include "lexed.hpp"

namespace toolgate::cli {

// The names the file's private `use` items bind to toolgate's macros;
// `crates` are the names that reach the crate (`toolgate`, renames).
// `tokens` are those of `lexed`.
std::set<std::string> imported_macro_names(const LexedFile& lexed, const TokenStream& tokens,
                                           const std::set<std::string>& crates);

// The identifiers `name` in a file that may refer to an import of that
// name, as the compiler could resolve them: all but fields and methods
// (`.name`), macro_rules metavariables (`$name`), the last segment of a path
// into the crate (`toolgate::name`), the crate's own `use` items and the
// words of predicates and selectors (`cfg(any(...))`). A local
// item of the same name counts too: only a name that appears nowhere else
// is certainly unused.
struct References {
    std::size_t bare = 0;     // `name`: an import in this module or, through globs, above it
    std::size_t by_path = 0;  // `super::name`, `crate::m::name`: an import anywhere
};
References references(const TokenStream& tokens, const std::string& name, const std::set<std::string>& crates);

struct ImportRemoval {
    std::vector<Edit> edits;
    std::size_t items = 0;  // the `use` items changed
};

// Which of the names a file's imports bind are referred to: `before` those
// that were before the fix, `after` those that no longer are.
struct Unused {
    std::set<std::string> before, after;
};

// The edits that remove the bindings the fix leaves unused from the file's
// private `use` items into the crate; `text` is the file's.
ImportRemoval import_removals(const LexedFile& lexed, const TokenStream& tokens, std::string_view text,
                              const std::set<std::string>& crates, const Unused& unused);

}  // namespace toolgate::cli

#endif
