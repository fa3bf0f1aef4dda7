#include "glob.hpp"

#include <string>

namespace toolgate::cli {
namespace {

// The end of the class `[...]` opening at p[i], or npos when unclosed (then
// `[` is an ordinary character). A `]` right after `[` or `[!` is a member.
std::size_t class_end(std::string_view p, std::size_t i) {
    std::size_t k = i + 1;
    if (k < p.size() && (p[k] == '!' || p[k] == '^')) ++k;
    if (k < p.size() && p[k] == ']') ++k;
    for (; k < p.size(); ++k) {
        // A quoted bracket does not close the class: `[\]a]` ends at index 4, not 2.
        if (p[k] == '\\')
            ++k;
        else if (p[k] == ']')
            return k;
    }
    return std::string_view::npos;
}

// Whether the class p[begin..end] (brackets included) holds `c`.
bool class_holds(std::string_view p, std::size_t begin, std::size_t end, char c) {
    std::size_t k = begin + 1;
    bool negated = p[k] == '!' || p[k] == '^';
    if (negated) ++k;
    bool found = false;
    for (bool first = true; k < end; first = false) {
        if (p[k] == ']' && !first) break;
        char low = p[k] == '\\' && k + 1 < end ? p[++k] : p[k];
        ++k;
        char high = low;
        // A `-` just before the closing bracket is a plain member: `[a-]` holds `a` and `-`, while
        // `[a-c]` holds `b`.
        if (k + 1 < end && p[k] == '-' && p[k + 1] != ']') {
            high = p[k + 1] == '\\' && k + 2 < end ? p[k + 2] : p[k + 1];
            k += p[k + 1] == '\\' ? 3 : 2;
        }
        found = found || (c >= low && c <= high);
    }
    return found != negated;
}

// Whether all of `s` matches p[i..].
bool match(std::string_view p, std::size_t i, std::string_view s) {
    if (i == p.size()) return s.empty();
    // This look back is why the pattern is passed whole with an index, not cut like `s`.
    bool segment_start = i == 0 || p[i - 1] == '/';
    if (segment_start && p.compare(i, 2, "**") == 0 && (i + 2 == p.size() || p[i + 2] == '/')) {
        // `/**` at the end: everything inside; `**/`: any number of whole
        // segments, none included.
        if (i + 2 == p.size()) return !s.empty();
        for (std::size_t k = 0;; ++k) {
            if ((k == 0 || s[k - 1] == '/') && match(p, i + 3, s.substr(k))) return true;
            if (k == s.size()) return false;
        }
    }
    if (p[i] == '*') {
        std::size_t next = i;
        while (next < p.size() && p[next] == '*') ++next;  // `a**b` is `a*b`
        for (std::size_t k = 0;; ++k) {
            if (match(p, next, s.substr(k))) return true;
            // The rest was already tried in front of the slash, so stopping here keeps `*` within
            // one segment.
            if (k == s.size() || s[k] == '/') return false;
        }
    }
    // Comes after the stars, which can match nothing, and before the code below that reads s[0].
    if (s.empty()) return false;
    if (p[i] == '?') return s[0] != '/' && match(p, i + 1, s.substr(1));
    if (p[i] == '[') {
        std::size_t end = class_end(p, i);
        if (end != std::string_view::npos)
            return s[0] != '/' && class_holds(p, i, end, s[0]) && match(p, end + 1, s.substr(1));
    }
    if (p[i] == '\\' && i + 1 < p.size()) ++i;
    return p[i] == s[0] && match(p, i + 1, s.substr(1));
}

}  // namespace

bool glob_excludes(std::string_view pattern, std::string_view path) {
    while (pattern.substr(0, 2) == "./") pattern.remove_prefix(2);
    bool directories_only = !pattern.empty() && pattern.back() == '/';
    while (!pattern.empty() && pattern.back() == '/') pattern.remove_suffix(1);
    if (pattern.empty()) return false;
    std::string anchored;
    if (pattern.find('/') == std::string_view::npos) {
        anchored = "**/" + std::string(pattern);
    } else {
        while (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
        anchored = std::string(pattern);
    }
    // The path's directories, then the path itself.
    for (std::size_t end = path.find('/');; end = path.find('/', end + 1)) {
        // `target/` excludes `target/a` through its directory, but not a path that is just
        // `target`.
        if (end == std::string_view::npos) return !directories_only && match(anchored, 0, path);
        if (match(anchored, 0, path.substr(0, end))) return true;
    }
}

}  // namespace toolgate::cli
