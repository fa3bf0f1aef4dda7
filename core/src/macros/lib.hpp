// The macro table: the one list of the macros, from which the C++ entries,
// the C table `tg_macros` and the dispatch come.
#ifndef TOOLGATE_LIB_HPP
#define TOOLGATE_LIB_HPP

#include "support/base.hpp"

#include "host/host.hpp"

// Every macro in table order: its entry function in lib.cpp and the name it
// is registered by, under the callback for its kind. A SELECTOR is an
// attribute that keeps or removes its item by the selector its name starts
// (`#[since(1.34)]` is `since(1.34)`), so its name must be a row of
// expr::KEYWORDS (lib.cpp fails to compile otherwise); an ATTRIBUTE and a
// FUNCTION (a function-like macro) have entries written out in lib.cpp. Each
// Rust entry in src/lib.rs passes its name, which `tg_macro_index` looks up
// in `tg_macros` on each call.
/* clang-format off */
#define TOOLGATE_MACROS(SELECTOR, ATTRIBUTE, FUNCTION) \
    SELECTOR(stable, "stable")                         \
    SELECTOR(beta, "beta")                             \
    SELECTOR(nightly, "nightly")                       \
    SELECTOR(since, "since")                           \
    SELECTOR(before, "before")                         \
    SELECTOR(not_, "not")                              \
    SELECTOR(any, "any")                               \
    SELECTOR(all, "all")                               \
    ATTRIBUTE(attr, "attr")                            \
    FUNCTION(cfg, "cfg")
/* clang-format on */

namespace toolgate {
namespace lib {

// Runs entry `index` of the table (index < tg_macro_count). A function-like
// macro takes `args` as its input and releases `item`.
TokenStream run(std::size_t index, TokenStream args, TokenStream item);

}  // namespace lib
}  // namespace toolgate

#endif
