/*
 * Reads lint names out of allow comments, both to silence findings and to report names that match
 * no lint. Both public functions hand single lines to `allow_list`, which does the parsing, and
 * resolve the names through `comment_lint`, so they agree on what a comment says. One climbs from
 * a use through the comment lines above it; the other searches the whole text for the marker.
 */
#include "allow.hpp"

#include <algorithm>
#include <string>

namespace toolgate::cli {
namespace {

constexpr std::string_view kMarker = "toolgate: allow(";

// `name` views the caller's line and must not outlive it.
struct Named {
    std::string_view name;
    std::size_t offset;  // in the line
};

// The names an allow comment on `line` lists; nothing when the line is not a
// comment holding one. `comment` says whether the line is a comment at all.
std::vector<Named> allow_list(std::string_view line, bool& comment) {
    std::vector<Named> names;
    std::size_t start = line.find_first_not_of(" \t");
    comment = start != std::string_view::npos && line.substr(start, 2) == "//";
    if (!comment) return names;
    std::size_t at = line.find(kMarker, start);
    if (at == std::string_view::npos) return names;
    std::size_t open = at + kMarker.size();
    // Without a closing parenthesis the list runs to the end of the line.
    std::size_t close = std::min(line.find(')', open), line.size());
    // In `a, b)` with `open` at 20, `a` is at 20, `b` at 23 and `close` at 24; `begin` then
    // becomes 25, which ends the loop. Empty entries are dropped.
    for (std::size_t begin = open; begin <= close;) {
        std::size_t comma = std::min(line.find(',', begin), close);
        std::size_t first = begin, last = comma;
        while (first < last && line[first] == ' ') ++first;
        while (last > first && line[last - 1] == ' ') --last;
        if (last > first) names.push_back(Named{line.substr(first, last - first), first});
        begin = comma + 1;
    }
    return names;
}

// A name as written in a comment: `always-true` is `always_true`, as on the
// command line.
std::optional<Lint> comment_lint(std::string_view name) {
    std::string normal(name);
    std::replace(normal.begin(), normal.end(), '-', '_');
    return lint_named(normal);
}

}  // namespace

bool allowed_by_comment(const SourceFile& file, std::size_t line, Lint lint) {
    for (std::size_t above = line; above-- > 1;) {
        bool comment = false;
        for (const Named& n : allow_list(file.line(above), comment))
            if (comment_lint(n.name) == lint) return true;
        // Any line that is not a comment, even a blank one, ends the search.
        if (!comment) return false;
    }
    return false;
}

std::vector<Finding> unknown_in_allow_comments(std::string_view text) {
    std::vector<Finding> findings;
    for (std::size_t at = text.find(kMarker); at != std::string_view::npos; at = text.find(kMarker, at + 1)) {
        std::size_t line_start = text.rfind('\n', at);
        line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
        std::size_t line_end = std::min(text.find('\n', at), text.size());
        bool comment = false;
        // A marker behind code on its line gives no names, as the line must start with `//`.
        for (const Named& n : allow_list(text.substr(line_start, line_end - line_start), comment)) {
            if (comment_lint(n.name)) continue;
            std::size_t begin = line_start + n.offset;
            Finding finding{Lint::UnknownLints,
                            "unknown lint: `" + std::string(n.name) + "`",
                            "",
                            "",
                            Range{begin, begin + n.name.size()},
                            "",
                            {}};
            if (std::optional<std::string> similar = similar_lint(n.name))
                finding.notes.push_back("help: did you mean: `" + *similar + "`");
            findings.push_back(std::move(finding));
        }
        // `allow_list` has dealt with this line, so searching on within it could report the same
        // names twice.
        at = line_end;
        if (at >= text.size()) break;
    }
    return findings;
}

}  // namespace toolgate::cli
