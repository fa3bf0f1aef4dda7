// Diagnostics in the compiler's style: a headline, `--> file:line:col`, the
// source excerpt and a caret line under the reported range, then notes.
#ifndef TOOLGATE_CLI_RENDER_HPP
#define TOOLGATE_CLI_RENDER_HPP

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "source.hpp"

namespace toolgate::cli {

enum class Severity { Error, Warning, Note };

// "error", "warning" or "note", as the compiler labels them.
const char* severity_name(Severity severity);

struct RenderStyle {
    bool color = false;         // the compiler's ANSI colours
    bool with_location = true;  // the `--> path:line:col` line
    std::string_view label{};   // the words after the carets, as the compiler's span labels
};

// Appends one diagnostic about bytes [begin, end) of `file`, with `notes`
// (each "note: ..." or "help: ...") after the excerpt, and an empty line.
void render_diagnostic(std::string& out, Severity severity, std::string_view message, const SourceFile& file,
                       std::size_t begin, std::size_t end, const std::vector<std::string>& notes = {},
                       RenderStyle style = {});

// Appends a diagnostic about no place in a file, as the compiler prints one
// about its command line: the headline, an empty margin, then `notes`.
void render_without_span(std::string& out, Severity severity, std::string_view message,
                         const std::vector<std::string>& notes, bool color);

// A source line as a terminal shows it: tabs as four spaces, and each byte
// that is not part of valid UTF-8 as `\xHH`, so the output stays UTF-8.
std::string display_text(std::string_view line);
// The columns `line` takes on a terminal up to byte `byte`: East Asian wide
// characters take two, combining marks none.
std::size_t display_width(std::string_view line, std::size_t byte);

}  // namespace toolgate::cli

#endif
