// Allow comments: `// toolgate: allow(always_true, toolgate::always_false)`
// on the comment lines just above a use allows those lints there.
#ifndef TOOLGATE_CLI_ALLOW_HPP
#define TOOLGATE_CLI_ALLOW_HPP

#include <cstddef>
#include <string_view>
#include <vector>

#include "findings.hpp"
#include "lints.hpp"
#include "source.hpp"

namespace toolgate::cli {

// Whether an allow comment on the comment lines just above `line` (other
// comment lines may sit between) names `lint`.
bool allowed_by_comment(const SourceFile& file, std::size_t line, Lint lint);

// An `unknown_lints` finding for each name in an allow comment of `text`
// that is no lint, as the compiler warns of `#[allow(misspelt)]`.
std::vector<Finding> unknown_in_allow_comments(std::string_view text);

}  // namespace toolgate::cli

#endif
