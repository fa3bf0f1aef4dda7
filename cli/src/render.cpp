#include "render.hpp"

#include <algorithm>
#include <cstdio>

namespace toolgate::cli {
namespace {

constexpr std::size_t kTabWidth = 4;
// Spans over more lines than this show their first and last lines only.
constexpr std::size_t kMaxShownLines = 6;

// The line as displayed: tabs expanded, so that carets line up.
std::string display_line(std::string_view line) {
    std::string out;
    for (char c : line) {
        if (c == '\t')
            out.append(kTabWidth, ' ');
        else
            out.push_back(c);
    }
    return out;
}

// Display column (0-based) of byte `byte` within `line`.
std::size_t display_column(std::string_view line, std::size_t byte) {
    std::size_t col = 0;
    for (std::size_t i = 0; i < byte && i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == '\t')
            col += kTabWidth;
        else if ((c & 0xC0) != 0x80)
            ++col;
    }
    return col;
}

bool only_blanks(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

void gutter(std::string& out, std::size_t width, std::size_t line) {
    std::string number = line == 0 ? std::string() : std::to_string(line);
    out.append(width - number.size(), ' ').append(number).append(" |");
}

}  // namespace

void render_diagnostic(std::string& out, Severity severity, std::string_view message,
                       const SourceFile& file, std::size_t begin, std::size_t end,
                       bool with_location) {
    begin = std::min(begin, file.text().size());
    end = std::clamp(end, begin, file.text().size());
    // The last character covered; an empty range points at `begin`.
    std::size_t last = end > begin ? end - 1 : begin;
    Position first_pos = file.position(begin);
    Position last_pos = file.position(last);
    std::size_t width = std::to_string(last_pos.line).size();

    out.append(severity == Severity::Error ? "error: " : "warning: ").append(message).push_back('\n');
    if (with_location) {
        out.append(width, ' ').append("--> ").append(file.path()).push_back(':');
        out.append(std::to_string(first_pos.line)).push_back(':');
        out.append(std::to_string(first_pos.column)).push_back('\n');
    }
    gutter(out, width, 0);
    out.push_back('\n');

    std::string_view first_line = file.line(first_pos.line);
    std::size_t begin_col = display_column(first_line, begin - file.line_start(first_pos.line));
    std::string_view last_line = file.line(last_pos.line);
    std::size_t last_col = display_column(last_line, last - file.line_start(last_pos.line));

    if (first_pos.line == last_pos.line) {
        gutter(out, width, first_pos.line);
        out.append(" ").append(display_line(first_line)).push_back('\n');
        gutter(out, width, 0);
        std::size_t carets = end > begin ? last_col + 1 - begin_col : 1;
        out.append(" ").append(begin_col, ' ').append(carets, '^').append("\n\n");
        return;
    }

    // A span over several lines: the compiler's bracket drawn down the margin.
    bool starts_line = only_blanks(first_line.substr(0, begin - file.line_start(first_pos.line)));
    gutter(out, width, first_pos.line);
    out.append(starts_line ? " / " : "   ").append(display_line(first_line)).push_back('\n');
    if (!starts_line) {
        gutter(out, width, 0);
        out.append("  ").append(begin_col + 1, '_').append("^\n");
    }
    std::size_t lines = last_pos.line - first_pos.line + 1;
    for (std::size_t line = first_pos.line + 1; line <= last_pos.line; ++line) {
        if (lines > kMaxShownLines && line == first_pos.line + 3) {
            out.append("...\n");
            line = last_pos.line - 2;
            continue;
        }
        gutter(out, width, line);
        out.append(" | ").append(display_line(file.line(line))).push_back('\n');
    }
    gutter(out, width, 0);
    out.append(" |").append(last_col + 1, '_').append("^\n\n");
}

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default:
                if (u < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", u);
                    out.append(buf);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

}  // namespace toolgate::cli
