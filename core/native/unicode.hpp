// The Unicode the lexer needs, as the compiler has it: UTF-8 validity, the
// identifier classes (XID_Start / XID_Continue) and normalization form C,
// which the compiler applies to identifiers and lifetimes.
#ifndef TOOLGATE_NATIVE_UNICODE_HPP
#define TOOLGATE_NATIVE_UNICODE_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace toolgate::native::unicode {

// Offset of the first byte of `bytes` that is not part of valid UTF-8
// (overlong forms, surrogates and code points above U+10FFFF are invalid),
// or npos.
std::size_t invalid_utf8(std::string_view bytes);

// Reads the UTF-8 sequence at byte `i` of `text`. Returns its length when it
// is well formed, with its code point in `*cp`; otherwise 0, with the length
// of its longest well-formed prefix (at least 1) in `*skip`. The allowed range
// of the second byte rules out overlong forms, surrogates and code points
// above U+10FFFF.
inline std::size_t read_sequence(std::string_view text, std::size_t i, std::uint32_t* cp, std::size_t* skip) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    *skip = 1;
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        len = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        len = 3, lo = lead == 0xE0 ? 0xA0 : 0x80, hi = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4)
        len = 4, lo = lead == 0xF0 ? 0x90 : 0x80, hi = lead == 0xF4 ? 0x8F : 0xBF;
    else
        return 0;
    std::uint32_t c = lead & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= text.size() || byte(i + k) < lo || byte(i + k) > hi) return 0;
        c = (c << 6) | (byte(i + k) & 0x3F);
        *skip = k + 1;
        lo = 0x80, hi = 0xBF;
    }
    *cp = c;
    return len;
}

// Decodes one UTF-8 sequence at `*pos`, advancing it; U+FFFD for bad input,
// skipping the valid prefix of a broken sequence, as Rust's lossy decoding
// does.
inline std::uint32_t decode_lossy(std::string_view text, std::size_t* pos) {
    std::uint32_t cp = 0;
    std::size_t skip = 0;
    std::size_t length = read_sequence(text, *pos, &cp, &skip);
    *pos += length != 0 ? length : skip;
    return length != 0 ? cp : 0xFFFD;
}

// Appends `cp` to `*out` as UTF-8.
inline void encode(std::uint32_t cp, std::string* out) {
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

// The code point that starts at byte `p` of valid UTF-8 text; its length in
// bytes goes to `*length`.
inline std::uint32_t decode(std::string_view text, std::size_t p, std::size_t* length) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[p + i])); };
    std::uint32_t lead = byte(0);
    if (lead < 0x80) {
        *length = 1;
        return lead;
    }
    if (lead < 0xE0) {
        *length = 2;
        return ((lead & 0x1F) << 6) | (byte(1) & 0x3F);
    }
    if (lead < 0xF0) {
        *length = 3;
        return ((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    }
    *length = 4;
    return ((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
}

bool is_ident_start_non_ascii(std::uint32_t c);
bool is_ident_continue_non_ascii(std::uint32_t c);

inline bool is_ident_start(std::uint32_t c) {
    if (c < 0x80) return c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    return is_ident_start_non_ascii(c);
}

inline bool is_ident_continue(std::uint32_t c) {
    if (c < 0x80) return c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9');
    return is_ident_continue_non_ascii(c);
}

// `utf8` (valid UTF-8) in normalization form C.
std::string to_nfc(std::string_view utf8);

}  // namespace toolgate::native::unicode

#endif
