// "Did you mean ...": the word a misspelt one was likely meant to be.
#ifndef TOOLGATE_CLI_SIMILAR_HPP
#define TOOLGATE_CLI_SIMILAR_HPP

#include <optional>
#include <string_view>
#include <vector>

namespace toolgate::cli {

// The candidate closest to `word` by edits (insertions, deletions,
// substitutions, swaps of neighbours), when it is close enough to be a slip: at most a third of
// the word's length, and at least one edit, away. The first of equals wins.
std::optional<std::string_view> similar_word(std::string_view word, const std::vector<std::string_view>& candidates);

}  // namespace toolgate::cli

#endif
