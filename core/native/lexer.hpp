// Rust source text to tokens, as the compiler's lexer produces them.
#ifndef TOOLGATE_NATIVE_LEXER_HPP
#define TOOLGATE_NATIVE_LEXER_HPP

#include <memory>
#include <string>
#include <string_view>

#include "model.hpp"

namespace toolgate::native {

// Appends `text` to the state's source and lexes it. On bad input returns
// null and stores a message (with the byte offset in `text`) in `*error`.
std::shared_ptr<Stream> lex(State& state, std::string_view text, std::string* error);

}  // namespace toolgate::native

#endif
