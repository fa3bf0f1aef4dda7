// Diagnostics in the compiler's style: a headline, `--> file:line:col`, the
// source excerpt and a caret line under the reported range; and JSON text.
#ifndef TOOLGATE_CLI_RENDER_HPP
#define TOOLGATE_CLI_RENDER_HPP

#include <cstddef>
#include <string>
#include <string_view>

#include "source.hpp"

namespace toolgate::cli {

enum class Severity { Error, Warning };

// Appends one diagnostic about bytes [begin, end) of `file`, followed by an
// empty line. `with_location` adds the `--> path:line:col` line.
void render_diagnostic(std::string& out, Severity severity, std::string_view message,
                       const SourceFile& file, std::size_t begin, std::size_t end,
                       bool with_location = true);

// Appends `text` as a JSON string literal, quotes included.
void append_json_string(std::string& out, std::string_view text);

}  // namespace toolgate::cli

#endif
