/*
 * Loads source text and turns byte offsets in it into lines and columns. The SourceFile
 * constructor records once where each line starts; position searches that table, and line cuts the
 * text by it, so both rely on the text staying as it was at construction. removal works on plain
 * text and needs no SourceFile.
 */
#include "source.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace toolgate::cli {
namespace {

// Number of characters in `bytes` (UTF-8 continuation bytes not counted).
std::size_t count_chars(std::string_view bytes) {
    std::size_t n = 0;
    for (char c : bytes)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

Range removal(std::string_view text, Range range) {
    std::size_t line_start = text.rfind('\n', range.begin == 0 ? 0 : range.begin - 1);
    // A range at offset 0 is on the first line even when the text opens with a line break, which
    // the search above would find at 0.
    line_start = range.begin == 0 || line_start == std::string_view::npos ? 0 : line_start + 1;
    std::size_t end = range.end;
    while (end < text.size() && is_blank(text[end])) ++end;
    bool alone_before = true;
    for (std::size_t i = line_start; i < range.begin; ++i) alone_before = alone_before && is_blank(text[i]);
    bool alone_after = end == text.size() || text[end] == '\n' || text[end] == '\r';
    if (alone_before && alone_after) {
        // Taking the line break as well, LF or CRLF, keeps an empty line from being left behind.
        if (end < text.size() && text[end] == '\r') ++end;
        if (end < text.size() && text[end] == '\n') ++end;
        return Range{line_start, end};
    }
    return Range{range.begin, end};
}

bool read_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

SourceFile::SourceFile(std::string path, std::string text) : path_(std::move(path)), text_(std::move(text)) {
    // A byte order mark is not part of the first line, as for the compiler.
    line_starts_.push_back(text_.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0);
    for (std::size_t i = 0; i < text_.size(); ++i)
        if (text_[i] == '\n') line_starts_.push_back(i + 1);
}

Position SourceFile::position(std::size_t offset) const {
    offset = std::max(std::min(offset, text_.size()), line_starts_[0]);
    auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    std::size_t line = static_cast<std::size_t>(after - line_starts_.begin());
    std::size_t start = line_starts_[line - 1];
    return Position{line, count_chars(std::string_view(text_).substr(start, offset - start)) + 1};
}

std::string_view SourceFile::line(std::size_t line) const {
    std::size_t start = line_starts_[line - 1];
    std::size_t end = line < line_starts_.size() ? line_starts_[line] - 1 : text_.size();
    std::string_view text = std::string_view(text_).substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

}  // namespace toolgate::cli
