// `--exclude-files` patterns, read as gitignore reads its lines (a leading
// `!`, which takes files back, is the caller's): `*` and `?`
// within a path segment, `[a-z]` classes, `\` quoting; `**/` at the start
// matches in every directory, `/**` at the end everything inside, `/**/`
// any number of directories (none included). A pattern without a `/` but a
// trailing one matches at any depth; with one, relative to the root. A
// trailing `/` matches directories only.
#ifndef TOOLGATE_CLI_GLOB_HPP
#define TOOLGATE_CLI_GLOB_HPP

#include <string_view>

namespace toolgate::cli {

// Whether `path` (relative, with `/` separators) or a directory above it
// matches `pattern`: `tests/ui`, `tests/*` and `tests/ui/**` exclude
// everything under tests/ui.
bool glob_excludes(std::string_view pattern, std::string_view path);

}  // namespace toolgate::cli

#endif
