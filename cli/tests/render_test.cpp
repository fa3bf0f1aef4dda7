/*
 * Compares rendered diagnostics with the expected text character by character, margins and
 * trailing blank line included, and checks the JSON string writer against the parser. Tests find a
 * byte range in a source text, often with a search, and render it. Positions then come in three
 * measures that must not be mixed: byte offsets going in, characters in the `line:column` header,
 * and terminal columns under the excerpt.
 */
#include "render.hpp"

#include "json.hpp"

#include <gtest/gtest.h>

namespace toolgate::cli {
namespace {

// `begin` and `end` are byte offsets with `end` exclusive, so equal values make an empty range.
// Severity, message and path are fixed; notes and style keep their defaults.
std::string render(const std::string& text, std::size_t begin, std::size_t end) {
    std::string out;
    render_diagnostic(out, Severity::Warning, "msg", SourceFile("src/lib.rs", text), begin, end);
    return out;
}

// As the compiler: the label after the carets, an empty margin line
// between the excerpt and the notes.
TEST(Render, LabelAndNotesAsTheCompilerDoes) {
    std::string out;
    std::string text = "#[toolgate::sicne(1.80)]\n";
    // `#[toolgate::` takes 12 bytes and `sicne` five, hence 12 to 17. The header counts from one
    // and shows column 13.
    render_diagnostic(out, Severity::Error, "cannot find `sicne` in `toolgate`", SourceFile("src/lib.rs", text), 12, 17,
                      {"help: did you mean `since`?"},
                      RenderStyle{false, true, "could not find `sicne` in `toolgate`"});
    EXPECT_EQ(out,
              "error: cannot find `sicne` in `toolgate`\n"
              " --> src/lib.rs:1:13\n"
              "  |\n"
              "1 | #[toolgate::sicne(1.80)]\n"
              "  |             ^^^^^ could not find `sicne` in `toolgate`\n"
              "  |\n"
              "  = help: did you mean `since`?\n\n");
}

TEST(Render, OneLineInTheCompilersShape) {
    std::string text = "fn a() {}\n\t#[since(1.34)] fn é() {}\n";
    std::size_t at = text.find("since");
    // The tab is one character, so `since` is at column 4, but it shows as four spaces, so the
    // carets start after six columns.
    EXPECT_EQ(render(text, at, at + 5),
              "warning: msg\n"
              " --> src/lib.rs:2:4\n"
              "  |\n"
              "2 |     #[since(1.34)] fn é() {}\n"
              "  |       ^^^^^\n\n");
    // Columns count characters, a tab shows as four spaces, and an empty
    // range gets one caret.
    std::size_t paren = text.find("() {}\n", text.find("é"));
    // `é` is two bytes but one character: the parenthesis is at column 21, where counting bytes
    // would give 22.
    EXPECT_EQ(render(text, paren, paren),
              "warning: msg\n"
              " --> src/lib.rs:2:21\n"
              "  |\n"
              "2 |     #[since(1.34)] fn é() {}\n"
              "  |                        ^\n\n");
}

// The compiler counts neither a byte order mark nor the CR of CRLF.
TEST(Render, ByteOrderMarkAndCrlf) {
    std::string text = "\xEF\xBB\xBF#[since(1.34)]\r\nfn a() {}\r\n";
    std::size_t at = text.find("since");
    // `since` starts at byte 5, after a three-byte mark and `#[`, yet is reported at column 3.
    EXPECT_EQ(render(text, at, at + 5),
              "warning: msg\n"
              " --> src/lib.rs:1:3\n"
              "  |\n"
              "1 | #[since(1.34)]\n"
              "  |   ^^^^^\n\n");
}

TEST(Render, SeveralLinesGetTheMarginBracket) {
    std::string text;
    for (int i = 1; i <= 8; ++i) text += "// line " + std::to_string(i) + "\n";
    text += "#[any(\n    stable,\n)] fn a() {}\nlet x = cfg!(any(\n    beta));\n";
    std::size_t attr = text.find("#[any");
    // A range starting at the first character of its line opens with a slash beside the code, with
    // no underline row.
    EXPECT_EQ(render(text, attr, text.find(" fn a")),
              "warning: msg\n"
              "  --> src/lib.rs:9:1\n"
              "   |\n"
              " 9 | / #[any(\n"
              "10 | |     stable,\n"
              "11 | | )] fn a() {}\n"
              "   | |__^\n\n");
    std::size_t call = text.find("cfg!");
    // This range starts at column 9, after other code, so a row of underscores leads to its start.
    EXPECT_EQ(render(text, call, text.find(";", call)),
              "warning: msg\n"
              "  --> src/lib.rs:12:9\n"
              "   |\n"
              "12 |   let x = cfg!(any(\n"
              "   |  _________^\n"
              "13 | |     beta));\n"
              "   | |__________^\n\n");
    // Long ranges keep their first and last lines.
    std::string shown = render(text, 0, text.find("#[any"));
    EXPECT_NE(shown.find("3 | | // line 3\n...\n7 | | // line 7\n"), std::string::npos) << shown;
}

TEST(Render, JsonStrings) {
    std::string out;
    json::append_string(out, "a\"b\\c\nd\te\x01");
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\nd\\te\\u0001\"");
    std::string error;
    std::optional<json::Value> back = json::parse("[" + out + ", \"\\u00e9\\ud83d\\ude00\", {\"k\": null}]", error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->array[0].string, "a\"b\\c\nd\te\x01");
    EXPECT_EQ(back->array[1].string, "\u00e9\U0001F600");
    // A trailing comma is refused, though some lenient parsers take it.
    EXPECT_FALSE(json::parse("[1,]", error));
    EXPECT_FALSE(json::parse(std::string(1000, '['), error));
}

// Carets count terminal columns: wide characters take two, combining marks
// none; bytes that are not UTF-8 show as \xHH so the output stays UTF-8.
TEST(Render, DisplayWidthAndInvalidBytes) {
    std::string text = "let s = \"\u6f22\u5b57e\u0301\"; #[since(1.34)]\n";
    std::size_t at = text.find("#[");
    // The header counts four characters inside the string before its closing quote, giving column
    // 17, while the carets allow five terminal columns for them: two each for the wide ones, one
    // for `e`, none for the accent.
    EXPECT_EQ(render(text, at, at + 2),
              "warning: msg\n"
              " --> src/lib.rs:1:17\n"
              "  |\n"
              "1 | let s = \"\u6f22\u5b57e\u0301\"; #[since(1.34)]\n"
              "  |                  ^^\n\n");
    std::string latin1 = "// \xE9t\xE9 toolgate\n";
    // Byte 4 is the `t`. The byte before it shows as the four characters `\xE9`, so the caret
    // moves three columns right while the header stays at column 5.
    EXPECT_EQ(render(latin1, 4, 5),
              "warning: msg\n"
              " --> src/lib.rs:1:5\n"
              "  |\n"
              "1 | // \\xE9t\\xE9 toolgate\n"
              "  |        ^\n\n");
}

}  // namespace
}  // namespace toolgate::cli
