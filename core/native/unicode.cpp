/*
 * Checks UTF-8, classifies identifier characters outside ASCII and brings text to normalization
 * form C, with sorted tables from two include files. Table lookups are binary searches, so a table
 * out of order gives wrong answers without any error. Normalization decodes the text, decomposes
 * each code point, sorts the marks, then composes into a second list and encodes that. Its
 * decoding does no checks, so the text must already be valid UTF-8.
 */
#include "unicode.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace toolgate::native::unicode {

namespace {

struct CodeRange {
    std::uint32_t first;
    std::uint32_t last;
};
// `offset` and `length` pick a slice of kDecomposed. The slice is copied out as it stands and not
// decomposed again, so it must hold the full decomposition.
struct Decomposition {
    std::uint32_t cp;
    std::uint16_t offset;
    std::uint8_t length;
};
struct CombiningRank {
    std::uint32_t first;
    std::uint32_t last;
    std::uint8_t rank;
};
struct Composition {
    std::uint32_t first;
    std::uint32_t second;
    std::uint32_t composite;
};

#include "ident_table.inc"
#include "nfc_table.inc"

// The range of `table` (sorted, disjoint) that holds `c`, or null.
template <class Range, std::size_t N>
const Range* find_range(const Range (&table)[N], std::uint32_t c) {
    const Range* it = std::upper_bound(std::begin(table), std::end(table), c,
                                       [](std::uint32_t cp, const Range& r) { return cp < r.first; });
    // The search finds the first range that starts after `c`, so only the range before it can hold
    // `c`.
    if (it == std::begin(table) || c > std::prev(it)->last) return nullptr;
    return std::prev(it);
}

// Hangul syllables decompose and compose by rule.
constexpr std::uint32_t kSyllableFirst = 0xAC00, kSyllableCount = 11172;
constexpr std::uint32_t kLeadFirst = 0x1100, kLeadCount = 19;
constexpr std::uint32_t kVowelFirst = 0x1161, kVowelCount = 21;
// The base lies one below the first trailing consonant, so that trail index 0 can mean "no trail".
constexpr std::uint32_t kTrailBase = 0x11A7, kTrailCount = 28;

bool is_syllable(std::uint32_t c) {
    return c >= kSyllableFirst && c < kSyllableFirst + kSyllableCount;
}

void decompose(std::uint32_t c, std::vector<std::uint32_t>& out) {
    if (is_syllable(c)) {
        // For U+D55C the index is 10588: lead 10588 / 588 = 18, vowel 4 / 28 = 0, trail 10588 % 28
        // = 4, which gives U+1112, U+1161, U+11AB.
        std::uint32_t index = c - kSyllableFirst;
        out.push_back(kLeadFirst + index / (kVowelCount * kTrailCount));
        out.push_back(kVowelFirst + index % (kVowelCount * kTrailCount) / kTrailCount);
        if (index % kTrailCount != 0) out.push_back(kTrailBase + index % kTrailCount);
        return;
    }
    const Decomposition* it = std::lower_bound(std::begin(kDecompositions), std::end(kDecompositions), c,
                                               [](const Decomposition& d, std::uint32_t cp) { return d.cp < cp; });
    if (it == std::end(kDecompositions) || it->cp != c) {
        out.push_back(c);
        return;
    }
    out.insert(out.end(), kDecomposed + it->offset, kDecomposed + it->offset + it->length);
}

std::uint8_t rank(std::uint32_t c) {
    // No combining mark lies below U+0300, so common text skips the search. Rank 0 means a
    // starter.
    const CombiningRank* r = c < 0x300 ? nullptr : find_range(kCombiningRanks, c);
    return r ? r->rank : 0;
}

// The primary composite of `a` and `b`, or 0.
std::uint32_t compose(std::uint32_t a, std::uint32_t b) {
    if (a >= kLeadFirst && a < kLeadFirst + kLeadCount && b >= kVowelFirst && b < kVowelFirst + kVowelCount)
        return kSyllableFirst + ((a - kLeadFirst) * kVowelCount + (b - kVowelFirst)) * kTrailCount;
    // Only a syllable without a trail can take one: U+D558 and U+11AB give U+D55C.
    if (is_syllable(a) && (a - kSyllableFirst) % kTrailCount == 0 && b > kTrailBase && b < kTrailBase + kTrailCount)
        return a + (b - kTrailBase);
    const Composition* it = std::lower_bound(std::begin(kCompositions), std::end(kCompositions), Composition{a, b, 0},
                                             [](const Composition& x, const Composition& y) {
                                                 return x.first != y.first ? x.first < y.first : x.second < y.second;
                                             });
    return it != std::end(kCompositions) && it->first == a && it->second == b ? it->composite : 0;
}

}  // namespace

std::size_t invalid_utf8(std::string_view bytes) {
    std::size_t i = 0, n = bytes.size();
    while (i < n) {
        std::uint64_t word;
        // Eight bytes with no high bit set are all ASCII and can be skipped at once; memcpy allows
        // any alignment.
        if (i + 8 <= n && (std::memcpy(&word, bytes.data() + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;
            continue;
        }
        std::uint32_t cp = 0;
        std::size_t skip = 0;
        std::size_t length = read_sequence(bytes, i, &cp, &skip);
        if (length == 0) return i;
        i += length;
    }
    return std::string_view::npos;
}

bool is_ident_start_non_ascii(std::uint32_t c) {
    return find_range(kIdentStart, c) != nullptr;
}

bool is_ident_continue_non_ascii(std::uint32_t c) {
    return find_range(kIdentContinue, c) != nullptr;
}

std::string to_nfc(std::string_view utf8) {
    std::vector<std::uint32_t> chars;
    for (std::size_t p = 0, length = 0; p < utf8.size(); p += length) decompose(decode(utf8, p, &length), chars);
    // Canonical order: each run of marks sorted by combining class, stably.
    for (std::size_t i = 1; i < chars.size(); ++i)
        for (std::size_t j = i; j > 0 && rank(chars[j]) != 0 && rank(chars[j - 1]) > rank(chars[j]); --j)
            std::swap(chars[j - 1], chars[j]);
    // Each mark composes with the last starter unless a mark of the same or
    // a greater class, or another starter, stands between them.
    std::vector<std::uint32_t> out;
    std::size_t starter = 0;
    bool has_starter = false;
    std::uint8_t last_rank = 0;
    for (std::uint32_t c : chars) {
        std::uint8_t r = rank(c);
        // `last_rank` is the rank of the last character kept in `out`. A kept mark of rank 220
        // lets one of 230 through, but not another of 220. The second test lets adjacent starters
        // compose, as a Hangul lead and vowel do.
        if (has_starter && (last_rank < r || (last_rank == 0 && starter + 1 == out.size()))) {
            if (std::uint32_t composite = compose(out[starter], c)) {
                out[starter] = composite;
                // The absorbed character never enters `out`, so `last_rank` stays as it was and
                // blocks nothing new.
                continue;
            }
        }
        if (r == 0) {
            starter = out.size();
            has_starter = true;
        }
        last_rank = r;
        out.push_back(c);
    }
    std::string text;
    for (std::uint32_t c : out) encode(c, &text);
    return text;
}

}  // namespace toolgate::native::unicode
