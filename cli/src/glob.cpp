#include "glob.hpp"

namespace toolgate::cli {
namespace {

bool match(std::string_view p, std::string_view s) {
    if (p.empty()) return s.empty();
    if (p.substr(0, 2) == "**") {
        std::string_view rest = p.substr(2);
        if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
        // `**` takes any number of whole segments, none included.
        for (std::size_t i = 0;; ++i) {
            if ((i == 0 || s[i - 1] == '/') && match(rest, s.substr(i))) return true;
            if (i == s.size()) return false;
        }
    }
    if (p[0] == '*') {
        for (std::size_t i = 0;; ++i) {
            if (match(p.substr(1), s.substr(i))) return true;
            if (i == s.size() || s[i] == '/') return false;
        }
    }
    if (s.empty() || (p[0] == '?' ? s[0] == '/' : p[0] != s[0])) return false;
    return match(p.substr(1), s.substr(1));
}

}  // namespace

bool glob_excludes(std::string_view pattern, std::string_view path) {
    while (pattern.substr(0, 2) == "./") pattern.remove_prefix(2);
    while (!pattern.empty() && pattern.back() == '/') pattern.remove_suffix(1);
    for (std::size_t end = path.find('/');; end = path.find('/', end + 1)) {
        if (match(pattern, path.substr(0, end))) return true;
        if (end == std::string_view::npos) return false;
    }
}

}  // namespace toolgate::cli
