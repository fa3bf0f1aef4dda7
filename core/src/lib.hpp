// The ten macro entries, in the order of the macro table.
#ifndef TOOLGATE_LIB_HPP
#define TOOLGATE_LIB_HPP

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

}  // namespace lib
}  // namespace toolgate

#endif
