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

// Decodes one UTF-8 sequence at `*pos`, advancing it; U+FFFD for bad input,
// skipping the valid prefix of a broken sequence, as Rust's lossy decoding
// does.
std::uint32_t decode_lossy(std::string_view text, std::size_t* pos);

// Appends `cp` to `*out` as UTF-8.
void encode(std::uint32_t cp, std::string* out);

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
