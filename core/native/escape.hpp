// Escaping of text inside string literals, as the compiler does it.
#ifndef TOOLGATE_NATIVE_ESCAPE_HPP
#define TOOLGATE_NATIVE_ESCAPE_HPP

#include <string>
#include <string_view>

namespace toolgate::native {

// The body of a string literal whose value is `utf8`, escaped as Rust's
// `str::escape_debug` / `{:?}` does (which is what proc_macro::Literal::string
// produces), without the quotes. `escape_single_quote` adds `\'`, as
// `char::escape_debug` does for the text of doc comments. Invalid UTF-8 is
// read as U+FFFD, as String::from_utf8_lossy does.
std::string escape_debug(std::string_view utf8, bool escape_single_quote);

}  // namespace toolgate::native

#endif
