#include "escape.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "unicode.hpp"

namespace toolgate::native {

namespace {

struct Range {
    std::uint32_t first;
    std::uint32_t last;
};

constexpr Range kEscaped[] = {
#include "escape_table.inc"
};

bool escaped_as_unicode(std::uint32_t cp) {
    // Finds the first range that starts after `cp`, so only the one before it can hold `cp`; this
    // needs kEscaped sorted and free of overlaps.
    const Range* it = std::upper_bound(std::begin(kEscaped), std::end(kEscaped), cp,
                                       [](std::uint32_t c, const Range& r) { return c < r.first; });
    return it != std::begin(kEscaped) && cp <= std::prev(it)->last;
}

}  // namespace

std::string escape_debug(std::string_view utf8, bool escape_single_quote) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        std::uint32_t cp = unicode::decode_lossy(utf8, &pos);
        switch (cp) {
            case 0: out += "\\0"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\'': out += escape_single_quote ? "\\'" : "'"; continue;
            default: break;
        }
        if (!escaped_as_unicode(cp)) {
            unicode::encode(cp, &out);
            continue;
        }
        out += "\\u{";
        int shift = 20;
        while (shift > 0 && ((cp >> shift) & 0xF) == 0) shift -= 4;
        for (; shift >= 0; shift -= 4) out.push_back(kHex[(cp >> shift) & 0xF]);
        out += "}";
    }
    return out;
}

}  // namespace toolgate::native
