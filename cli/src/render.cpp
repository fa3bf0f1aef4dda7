/*
 * Draws a diagnostic as terminal text by appending to the caller's string. render_diagnostic turns
 * a byte range into lines and columns, prints the headline and location, then either one line with
 * carets or a bracket over several lines, and ends with the notes; render_without_span shares the
 * headline and notes but has no excerpt. Marks line up because display_text, which prints a source
 * line, and display_width, which counts its columns, decode bytes with the same function and give
 * tabs and invalid bytes the same width.
 */
#include "render.hpp"

#include <algorithm>
#include <cstdio>

namespace toolgate::cli {
namespace {

// Used both for printing a tab and for counting its columns, so carets after a tab stay aligned.
constexpr std::size_t kTabWidth = 4;
// Spans over more lines than this show their first and last lines only.
constexpr std::size_t kMaxShownLines = 6;

// The compiler's colours.
constexpr const char* kReset = "\x1b[0m";
constexpr const char* kBold = "\x1b[1m";
constexpr const char* kRed = "\x1b[1m\x1b[91m";
constexpr const char* kYellow = "\x1b[1m\x1b[33m";
constexpr const char* kBlue = "\x1b[1m\x1b[94m";
constexpr const char* kGreen = "\x1b[1m\x1b[92m";

// Code points that a terminal shows two columns wide.
constexpr char32_t kWide[][2] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};
// Code points that take no column: combining marks, zero-width characters.
constexpr char32_t kZero[][2] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF},
};

// Both bounds of a range are inclusive.
template <std::size_t N>
bool in(const char32_t (&ranges)[N][2], char32_t c) {
    return std::any_of(std::begin(ranges), std::end(ranges), [c](const char32_t* r) { return c >= r[0] && c <= r[1]; });
}

// The UTF-8 sequence at line[i]: its length and code point, or length 0
// for a byte that does not start a valid one.
std::size_t decode(std::string_view line, std::size_t i, char32_t& c) {
    unsigned char b = static_cast<unsigned char>(line[i]);
    // The high bits of the first byte give the length; a continuation byte (10xxxxxx) matches none
    // of them and yields 0, as does a sequence cut off by the end of the line.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > line.size()) return 0;
    // Keeps the payload bits of the first byte; each later byte adds six. For C3 A9: 0x03, then
    // 0x03 << 6 | 0x29 = 0xE9.
    c = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char cont = static_cast<unsigned char>(line[i + k]);
        if ((cont & 0xC0) != 0x80) return 0;
        c = (c << 6) | (cont & 0x3Fu);
    }
    // The smallest code point that needs each length, indexed by length. C0 80 decodes to 0, below
    // 0x80, so this overlong form is rejected, as are surrogates and values past 0x10FFFF.
    constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return len;
}

bool only_blanks(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Appends styled or plain pieces to a string it does not own. Each painted piece ends with its own
// reset, so a style never runs into the next piece, and without colour the same text comes out
// with no escapes.
class Painter {
public:
    Painter(std::string& out, bool color) : out_(out), color_(color) {}
    Painter& paint(const char* style, std::string_view text) {
        if (color_) out_.append(style);
        out_.append(text);
        if (color_) out_.append(kReset);
        return *this;
    }
    Painter& plain(std::string_view text) {
        out_.append(text);
        return *this;
    }
    // The line-number margin, blank for line 0, then ` |`.
    Painter& gutter(std::size_t width, std::size_t line, const char* tail = " |") {
        std::string number = line == 0 ? std::string() : std::to_string(line);
        // The subtraction is unsigned, so `width` must be at least the number of digits in `line`.
        return paint(kBlue, std::string(width - number.size(), ' ') + number + tail);
    }

private:
    std::string& out_;
    bool color_;
};

// `= note: ...` under the margin of `width` columns, then an empty line.
void write_notes(Painter& p, std::size_t width, const std::vector<std::string>& notes) {
    for (const std::string& note : notes) {
        // Splits "note: text" into a bold "note" and a plain ": text". A note must contain a
        // colon, since substr throws when given npos as its start.
        std::size_t colon = note.find(':');
        p.paint(kBlue, std::string(width, ' ') + " = ")
            .paint(kBold, note.substr(0, colon))
            .plain(note.substr(colon) + "\n");
    }
    p.plain("\n");
}

// The compiler's colour for a level's label and marks.
const char* label_color(Severity severity) {
    return severity == Severity::Error ? kRed : severity == Severity::Warning ? kYellow : kGreen;
}

}  // namespace

const char* severity_name(Severity severity) {
    switch (severity) {
        case Severity::Error: return "error";
        case Severity::Warning: return "warning";
        case Severity::Note: break;
    }
    return "note";
}

std::string display_text(std::string_view line) {
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
        char32_t c = 0;
        std::size_t len = decode(line, i, c);
        if (len == 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(line[i])));
            out.append(buf);
            ++i;
        } else if (c == '\t') {
            out.append(kTabWidth, ' ');
            ++i;
        } else {
            out.append(line.substr(i, len));
            i += len;
        }
    }
    return out;
}

// A character counts in full as soon as `byte` lies past its first byte, so an offset inside a
// multi-byte character gives the column after it. A `byte` beyond the line gives the width of the
// whole line.
std::size_t display_width(std::string_view line, std::size_t byte) {
    std::size_t col = 0;
    for (std::size_t i = 0; i < byte && i < line.size();) {
        char32_t c = 0;
        std::size_t len = decode(line, i, c);
        if (len == 0) {
            col += 4;  // shown as \xHH
            ++i;
            continue;
        }
        col += c == '\t' ? kTabWidth : in(kZero, c) ? 0 : in(kWide, c) ? 2 : 1;
        i += len;
    }
    return col;
}

void render_diagnostic(std::string& out, Severity severity, std::string_view message, const SourceFile& file,
                       std::size_t begin, std::size_t end, const std::vector<std::string>& notes, RenderStyle style) {
    // Clamping keeps the range inside the text and never reversed: an `end` before `begin` becomes
    // an empty range at `begin`.
    begin = std::min(begin, file.text().size());
    end = std::clamp(end, begin, file.text().size());
    // The last byte covered; an empty range points at `begin`.
    std::size_t last = end > begin ? end - 1 : begin;
    Position first_pos = file.position(begin);
    Position last_pos = file.position(last);
    std::size_t width = std::to_string(last_pos.line).size();
    Painter p(out, style.color);

    const char* level_color = label_color(severity);
    p.paint(level_color, severity_name(severity)).paint(kBold, ": ");
    p.paint(kBold, message).plain("\n");
    if (style.with_location) {
        p.paint(kBlue, std::string(width, ' ') + "--> ");
        p.plain(file.path() + ":" + std::to_string(first_pos.line) + ":" + std::to_string(first_pos.column) + "\n");
    }
    p.gutter(width, 0).plain("\n");

    std::string_view first_line = file.line(first_pos.line);
    std::size_t begin_col = display_width(first_line, begin - file.line_start(first_pos.line));
    std::string_view last_line = file.line(last_pos.line);
    // The first byte of the last character covered, and the columns up to it
    // and past it.
    std::size_t last_byte = last - file.line_start(last_pos.line);
    // Steps back over continuation bytes to the start of the character; display_width would
    // otherwise count that character and put the closing caret past it.
    while (last_byte > 0 && last_byte < last_line.size() &&
           (static_cast<unsigned char>(last_line[last_byte]) & 0xC0) == 0x80)
        --last_byte;
    std::size_t last_col = display_width(last_line, last_byte);
    std::size_t end_col = end > begin ? display_width(last_line, end - file.line_start(last_pos.line)) : begin_col + 1;

    if (first_pos.line == last_pos.line) {
        p.gutter(width, first_pos.line).plain(" " + display_text(first_line) + "\n");
        p.gutter(width, 0).plain(" " + std::string(begin_col, ' '));
        // At least one caret is drawn, even where the range covers characters of no width. For
        // "\tfoo" with bytes 1 to 4 covered, the columns are 4 and 7, giving three carets.
        p.paint(level_color, std::string(std::max<std::size_t>(end_col - begin_col, 1), '^'));
        if (!style.label.empty()) p.plain(" ").paint(level_color, std::string(style.label));
        p.plain("\n");
    } else {
        // A span over several lines: the compiler's bracket drawn down the margin.
        bool starts_line = only_blanks(first_line.substr(0, begin - file.line_start(first_pos.line)));
        // With only blanks before it, the span opens with a slash beside the line; otherwise three
        // spaces keep the text aligned and a line of underscores below leads to the start.
        p.gutter(width, first_pos.line).paint(level_color, starts_line ? " / " : "   ");
        p.plain(display_text(first_line) + "\n");
        if (!starts_line) {
            // Source text starts three columns after the margin: two spaces and begin_col + 1
            // underscores put the caret under column begin_col.
            p.gutter(width, 0).paint(level_color, "  " + std::string(begin_col + 1, '_') + "^").plain("\n");
        }
        std::size_t lines = last_pos.line - first_pos.line + 1;
        for (std::size_t line = first_pos.line + 1; line <= last_pos.line; ++line) {
            if (lines > kMaxShownLines && line == first_pos.line + 3) {
                p.plain("...\n");
                line = last_pos.line - 2;
                continue;
            }
            p.gutter(width, line).paint(level_color, " | ").plain(display_text(file.line(line)) + "\n");
        }
        // The bar and last_col + 1 underscores place the caret under the last character covered,
        // by the same three-column offset.
        p.gutter(width, 0).paint(level_color, " |" + std::string(last_col + 1, '_') + "^");
        if (!style.label.empty()) p.plain(" ").paint(level_color, std::string(style.label));
        p.plain("\n");
    }
    // As the compiler: an empty margin line between the excerpt and the notes.
    if (!notes.empty()) p.gutter(width, 0).plain("\n");
    write_notes(p, width, notes);
}

void render_without_span(std::string& out, Severity severity, std::string_view message,
                         const std::vector<std::string>& notes, bool color) {
    Painter p(out, color);
    p.paint(label_color(severity), severity_name(severity)).paint(kBold, ": ").paint(kBold, message).plain("\n");
    p.gutter(1, 0).plain("\n");
    write_notes(p, 1, notes);
}

}  // namespace toolgate::cli
