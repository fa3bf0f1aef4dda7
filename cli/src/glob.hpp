// `--exclude` patterns: `*` and `?` within a path segment, `**` across them.
#ifndef TOOLGATE_CLI_GLOB_HPP
#define TOOLGATE_CLI_GLOB_HPP

#include <string_view>

namespace toolgate::cli {

// Whether `path` (with `/` separators) or a directory above it matches
// `pattern`: `tests/ui` and `tests/*` exclude everything under tests/ui.
bool glob_excludes(std::string_view pattern, std::string_view path);

}  // namespace toolgate::cli

#endif
