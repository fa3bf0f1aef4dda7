#include "escape.hpp"

#include <algorithm>
#include <iterator>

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
    const Range* it = std::upper_bound(std::begin(kEscaped), std::end(kEscaped), cp,
                                       [](std::uint32_t c, const Range& r) { return c < r.first; });
    return it != std::begin(kEscaped) && cp <= std::prev(it)->last;
}

constexpr std::uint32_t kReplacement = 0xFFFD;

}  // namespace

std::uint32_t decode_utf8(std::string_view text, std::size_t* pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t i = *pos;
    unsigned char lead = byte(i);
    *pos = i + 1;
    if (lead < 0x80) return lead;
    // Sequence length and the allowed range of the second byte, which rules
    // out overlong forms, surrogates and code points above U+10FFFF.
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) len = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) len = 3, lo = lead == 0xE0 ? 0xA0 : 0x80, hi = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) len = 4, lo = lead == 0xF0 ? 0x90 : 0x80, hi = lead == 0xF4 ? 0x8F : 0xBF;
    else return kReplacement;
    std::uint32_t cp = lead & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        // A broken sequence yields one U+FFFD for its valid prefix, as Rust's
        // lossy decoding does.
        if (i + k >= text.size() || byte(i + k) < lo || byte(i + k) > hi) return kReplacement;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
        *pos = i + k + 1;
        lo = 0x80, hi = 0xBF;
    }
    return cp;
}

void encode_utf8(std::uint32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string escape_debug(std::string_view utf8, bool escape_single_quote) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        std::uint32_t cp = decode_utf8(utf8, &pos);
        switch (cp) {
            case 0: out += "\\0"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\'':
                out += escape_single_quote ? "\\'" : "'";
                continue;
            default: break;
        }
        if (!escaped_as_unicode(cp)) {
            encode_utf8(cp, &out);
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
