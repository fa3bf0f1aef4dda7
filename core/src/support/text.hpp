// Borrowed and owned UTF-8 text for the core. The core avoids the standard
// library's heavy headers: users compile this code in every clean build.
// Text's growth is compiled once, in text.cpp, not in every unit.
#ifndef TOOLGATE_TEXT_HPP
#define TOOLGATE_TEXT_HPP

#include "support/base.hpp"

#include "support/check.hpp"
#include "support/vec.hpp"

namespace toolgate {

// A borrowed run of bytes; not NUL-terminated.
class Str {
public:
    constexpr Str() : ptr_(""), len_(0) {}
    constexpr Str(const char* ptr, std::size_t len) : ptr_(ptr), len_(len) {}
    template <std::size_t N>
    constexpr Str(const char (&lit)[N]) : ptr_(lit), len_(N - 1) {}

    constexpr const char* data() const { return ptr_; }
    constexpr std::size_t size() const { return len_; }
    constexpr bool empty() const { return len_ == 0; }
    constexpr char operator[](std::size_t i) const {
        TOOLGATE_ASSERT(i < len_, "Str index out of bounds");
        return ptr_[i];
    }
    constexpr const char* begin() const { return ptr_; }
    constexpr const char* end() const { return ptr_ + len_; }

    constexpr Str substr(std::size_t from) const {
        return from >= len_ ? Str(ptr_ + len_, 0) : Str(ptr_ + from, len_ - from);
    }
    constexpr Str substr(std::size_t from, std::size_t count) const {
        Str rest = substr(from);
        return Str(rest.ptr_, count < rest.len_ ? count : rest.len_);
    }
    constexpr bool starts_with(Str prefix) const { return prefix.len_ <= len_ && substr(0, prefix.len_) == prefix; }
    friend constexpr bool operator==(Str a, Str b) {
        if (a.len_ != b.len_) return false;
        for (std::size_t i = 0; i < a.len_; ++i)
            if (a.ptr_[i] != b.ptr_[i]) return false;
        return true;
    }
    friend constexpr bool operator!=(Str a, Str b) { return !(a == b); }

private:
    const char* ptr_;
    std::size_t len_;
};

// Reads `digits` as a decimal number: one or more ASCII digits and nothing
// else (leading zeros allowed), with a value of at most `max`.
constexpr bool parse_decimal(Str digits, unsigned long long max, unsigned long long& value) {
    if (digits.empty()) return false;
    unsigned long long n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        unsigned d = static_cast<unsigned>(c - '0');
        if (d > max || n > (max - d) / 10) return false;
        n = n * 10 + d;
    }
    value = n;
    return true;
}

// Owned, growable text. Move-only: copies are explicit (Text(str)).
class Text {
public:
    Text() = default;
    explicit Text(Str s);
    Text(Text&&) noexcept = default;
    Text& operator=(Text&&) noexcept = default;
    ~Text();

    Str str() const { return bytes_.begin() ? Str(bytes_.begin(), bytes_.size()) : Str(); }
    operator Str() const { return str(); }
    std::size_t size() const { return bytes_.size(); }

    // Appends `s`; when memory runs out the text stays as it was and the
    // invocation is marked out of memory.
    Text& append(Str s);
    Text& push(char c);
    // Appends `n` in decimal, padded with leading zeros to `width` digits.
    Text& append_decimal(unsigned long long n, unsigned width = 1);

private:
    Vec<char> bytes_;
};

// "before{}after" with `{}` replaced by `arg`: the one message template form.
Text format(Str before, Str arg, Str after);

}  // namespace toolgate

#endif
