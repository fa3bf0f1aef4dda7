/*
 * Turns one finding into text and sends it to one of two streams in the outcome. Plain formats,
 * and JSON with render_diagnostics set, append the text to `err`; other JSON output puts the same
 * kind of text inside a compiler message appended to `out`. short_line gives a single line without
 * notes, while human delegates to the renderer, with or without a source excerpt.
 */
#include "report.hpp"

#include "messages.hpp"

namespace toolgate::cli {
namespace {

// `path:line:col: warning: message`, or `warning: message` about no file.
std::string short_line(Severity severity, const Finding& finding, const SourceFile* file) {
    if (!file) return std::string(severity_name(severity)) + ": " + finding.message + "\n";
    Position at = file->position(finding.range.begin);
    return file->path() + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
           severity_name(severity) + ": " + finding.message + "\n";
}

// The finding's label goes after the carets, so it is dropped when there is no file to excerpt.
std::string human(Severity severity, const Finding& finding, const SourceFile* file,
                  const std::vector<std::string>& notes, bool color) {
    std::string out;
    if (file)
        render_diagnostic(out, severity, finding.message, *file, finding.range.begin, finding.range.end, notes,
                          RenderStyle{color, true, finding.label});
    else
        render_without_span(out, severity, finding.message, notes, color);
    return out;
}

}  // namespace

void report_finding(Outcome& outcome, const ReportStyle& style, const Package& package, const Target& target,
                    Severity severity, const Finding& finding, const SourceFile* file,
                    const std::vector<std::string>& notes) {
    // The finding's own notes come first, then the caller's.
    std::vector<std::string> all = finding.notes;
    all.insert(all.end(), notes.begin(), notes.end());
    // The fix itself is a suggestion in JSON; the text names it.
    std::vector<std::string> text_notes = all;
    // Added to the copy alone: `all` goes to the JSON message without this line, though the text
    // rendered inside that message has it.
    if (!finding.edits.empty()) text_notes.push_back("help: " + finding.help + " (`toolgate audit --fix` does it)");
    bool short_form = style.format == MessageFormat::Short ||
                      (style.format == MessageFormat::Json && style.json.short_rendered);
    if (style.format != MessageFormat::Json || style.json.render_diagnostics) {
        outcome.err += short_form ? short_line(severity, finding, file)
                                  : human(severity, finding, file, text_notes, style.color);
        return;
    }
    // This text travels inside the JSON, so its colours follow `ansi_rendered` and not
    // `style.color`, which describes standard error.
    std::string rendered = short_form ? short_line(severity, finding, file)
                                      : human(severity, finding, file, text_notes, style.json.ansi_rendered);
    append_compiler_message(outcome.out, package, target, severity, finding, file, all, rendered);
}

// True under the same condition that sends findings to `err` in report_finding; the two need to
// stay in step.
bool reports_summary(const ReportStyle& style) {
    return style.format != MessageFormat::Json || style.json.render_diagnostics;
}

}  // namespace toolgate::cli
