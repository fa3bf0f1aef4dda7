/*
 * Builds cargo-style JSON lines by hand, appending straight to the caller's string with no tree in
 * between. One call writes one finding: the outer object with its target, then the nested message,
 * whose spans and children come from `span` and `child`. Commas between an object's members come
 * from `key`, which looks only at the last character written, so an object has to be opened
 * immediately before its first key. Array elements get their commas from the loops that write
 * them.
 */
#include "messages.hpp"

#include "json.hpp"
#include "lints.hpp"

namespace toolgate::cli {
namespace {

// `"name":`, after a comma unless it opens the object.
void key(std::string& out, const char* name) {
    // A finished value ends in a quote, a digit, a letter or a closing bracket, so a trailing `{`
    // can only mean an object just opened. `out` must not be empty here, since `back()` needs a
    // character to look at.
    if (out.back() != '{') out.push_back(',');
    json::append_string(out, name);
    out.push_back(':');
}

// `"name":value` for a number.
void number(std::string& out, const char* name, std::size_t value) {
    key(out, name);
    out += std::to_string(value);
}

void string_array(std::string& out, const std::vector<std::string>& items) {
    out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out.push_back(',');
        json::append_string(out, items[i]);
    }
    out.push_back(']');
}

// One span: bytes [begin, end) with the lines they touch.
void span(std::string& out, const SourceFile& file, Range range, const std::string* replacement,
          const std::string& label = "") {
    // `range.end` is exclusive, so `last` is the position just past the final byte, and
    // `column_end` is exclusive as well.
    Position first = file.position(range.begin);
    Position last = file.position(range.end);
    out += "{";
    key(out, "file_name");
    json::append_string(out, file.path());
    number(out, "byte_start", range.begin);
    number(out, "byte_end", range.end);
    number(out, "line_start", first.line);
    number(out, "line_end", last.line);
    number(out, "column_start", first.column);
    number(out, "column_end", last.column);
    key(out, "is_primary");
    out += "true";
    key(out, "text");
    out += "[";
    for (std::size_t line = first.line; line <= last.line; ++line) {
        std::string_view text = file.line(line);
        std::size_t start = line == first.line ? first.column : 1;
        std::size_t end = line == last.line ? last.column : file.position(file.line_start(line) + text.size()).column;
        if (line != first.line) out += ",";
        out += "{";
        key(out, "text");
        json::append_string(out, display_text(text));
        number(out, "highlight_start", start);
        number(out, "highlight_end", end);
        out += "}";
    }
    out += "]";
    key(out, "label");
    if (label.empty())
        out += "null";
    else
        json::append_string(out, label);
    key(out, "suggested_replacement");
    // Null means there is no suggestion, while a pointer to an empty string is a suggestion to
    // delete the range. Testing the text for emptiness instead would lose every deletion.
    if (replacement)
        json::append_string(out, *replacement);
    else
        out += "null";
    key(out, "suggestion_applicability");
    out += replacement ? "\"MachineApplicable\"" : "null";
    key(out, "expansion");
    out += "null}";
}

// `file` is dereferenced only inside the loop over `edits`, so it may be null when there are none.
// All edits of a finding share one child, which keeps them together as a single suggestion.
void child(std::string& out, const char* level, const std::string& message, const std::vector<Edit>& edits,
           const SourceFile* file) {
    out += "{";
    key(out, "message");
    json::append_string(out, message);
    key(out, "code");
    out += "null";
    key(out, "level");
    json::append_string(out, level);
    key(out, "spans");
    out += "[";
    for (std::size_t i = 0; i < edits.size(); ++i) {
        if (i) out += ",";
        span(out, *file, edits[i].range, &edits[i].replacement);
    }
    out += "]";
    key(out, "children");
    out += "[]";
    key(out, "rendered");
    out += "null}";
}

}  // namespace

void append_compiler_message(std::string& out, const Package& package, const Target& target, Severity severity,
                             const Finding& finding, const SourceFile* file, const std::vector<std::string>& notes,
                             const std::string& rendered) {
    out += "{";
    key(out, "reason");
    out += "\"compiler-message\"";
    key(out, "package_id");
    json::append_string(out, package.id);
    key(out, "manifest_path");
    json::append_string(out, package.manifest_path.string());
    key(out, "target");
    out += "{";
    key(out, "kind");
    string_array(out, target.kinds);
    key(out, "crate_types");
    string_array(out, target.crate_types);
    key(out, "name");
    json::append_string(out, target.name);
    key(out, "src_path");
    json::append_string(out, target.src_path.string());
    key(out, "edition");
    json::append_string(out, target.edition);
    key(out, "doc");
    out += target.doc ? "true" : "false";
    key(out, "doctest");
    out += target.doctest ? "true" : "false";
    key(out, "test");
    out += target.test ? "true" : "false";
    out += "}";
    key(out, "message");
    out += "{";
    key(out, "$message_type");
    out += "\"diagnostic\"";
    key(out, "message");
    json::append_string(out, finding.message);
    key(out, "code");
    // A finding without a lint still gets the `code` key, with null as its value.
    if (finding.lint) {
        out += "{";
        key(out, "code");
        json::append_string(out, lint_path(*finding.lint));
        key(out, "explanation");
        json::append_string(out, lint_info(*finding.lint).explanation);
        out += "}";
    } else {
        out += "null";
    }
    key(out, "level");
    json::append_string(out, severity_name(severity));
    key(out, "spans");
    out += "[";
    if (file) span(out, *file, finding.range, nullptr, finding.label);
    out += "]";
    key(out, "children");
    out += "[";
    bool first = true;
    for (const std::string& note : notes) {
        if (!first) out += ",";
        first = false;
        // The split is at the first separator, so "help: write a: b" becomes level "help" and
        // message "write a: b". Each note has to contain ": ".
        std::size_t colon = note.find(": ");
        // The temporary string behind `c_str()` lives until the whole call expression ends, which
        // is long enough for `child` to copy it out.
        child(out, note.substr(0, colon).c_str(), note.substr(colon + 2), {}, file);
    }
    // The suggestion follows the notes in the same array, so it shares their `first` flag for its
    // comma.
    if (file && !finding.edits.empty()) {
        if (!first) out += ",";
        child(out, "help", finding.help, finding.edits, file);
    }
    out += "]";
    key(out, "rendered");
    json::append_string(out, rendered);
    // Closes `message` and the outer object. The newline is what separates one JSON object from
    // the next.
    out += "}}\n";
}

void append_build_finished(std::string& out, bool success) {
    out += std::string("{\"reason\":\"build-finished\",\"success\":") + (success ? "true" : "false") + "}\n";
}

}  // namespace toolgate::cli
