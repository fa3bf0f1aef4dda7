/*
 * Suggests a word by measuring the edit distance to each candidate and keeping the nearest one
 * under a limit that grows with the word's length.
 */
#include "similar.hpp"

#include <algorithm>

namespace toolgate::cli {
namespace {

// The edits that turn `a` into `b`, a swap of two neighbours counting as one
// (`sicne` is one edit from `since`).
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i characters of `a` and the first j of `b`.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // For `sicne` and `since`, at i = j = 4 the swapped pair costs d[2][2] + 1 = 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string_view> similar_word(std::string_view word, const std::vector<std::string_view>& candidates) {
    std::optional<std::string_view> best;
    // One above the largest distance accepted, as the test below is strict: nine letters allow 3
    // edits, two letters allow 1.
    std::size_t best_distance = std::max<std::size_t>(1, word.size() / 3) + 1;
    for (std::string_view candidate : candidates) {
        std::size_t d = edit_distance(word, candidate);
        if (d < best_distance) {
            best_distance = d;
            best = candidate;
        }
    }
    return best;
}

}  // namespace toolgate::cli
