// The ten macro entries, in the order of the macro table (tg_macros).
#ifndef TOOLGATE_LIB_HPP
#define TOOLGATE_LIB_HPP

#include "base.hpp"

#include "host.hpp"

namespace toolgate {
namespace lib {

TokenStream stable(TokenStream args, TokenStream item);
TokenStream beta(TokenStream args, TokenStream item);
TokenStream nightly(TokenStream args, TokenStream item);
TokenStream since(TokenStream args, TokenStream item);
TokenStream before(TokenStream args, TokenStream item);
TokenStream not_(TokenStream args, TokenStream item);
TokenStream any(TokenStream args, TokenStream item);
TokenStream all(TokenStream args, TokenStream item);
TokenStream attr(TokenStream args, TokenStream item);
TokenStream cfg(TokenStream input);

// Runs entry `index` of the table (index < tg_macro_count). A function-like
// macro takes `args` as its input and releases `item`.
TokenStream run(std::size_t index, TokenStream args, TokenStream item);

}  // namespace lib
}  // namespace toolgate

#endif
