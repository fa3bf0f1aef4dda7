// A source file held in memory, with byte offsets turned into the line and
// column numbers the compiler prints.
#ifndef TOOLGATE_CLI_SOURCE_HPP
#define TOOLGATE_CLI_SOURCE_HPP

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace toolgate::cli {

// Bytes [begin, end) of a source file.
struct Range {
    std::size_t begin;
    std::size_t end;
};

// The bytes that removing `range` of `text` takes: its whole line when it
// stands alone there, else the range and the blanks after it.
Range removal(std::string_view text, Range range);

// The whole file at `path`, byte for byte; false when it cannot be read.
bool read_file(const std::string& path, std::string& text);

// 1-based line; 1-based column counted in characters (UTF-8 code points), as
// the compiler counts them.
struct Position {
    std::size_t line;
    std::size_t column;
};

class SourceFile {
public:
    SourceFile(std::string path, std::string text);

    const std::string& path() const { return path_; }
    const std::string& text() const { return text_; }

    Position position(std::size_t offset) const;
    // Line `line` (1-based) without its line break.
    std::string_view line(std::size_t line) const;
    // Byte offset where line `line` (1-based) starts.
    std::size_t line_start(std::size_t line) const { return line_starts_[line - 1]; }

private:
    std::string path_;
    std::string text_;
    std::vector<std::size_t> line_starts_;
};

}  // namespace toolgate::cli

#endif
