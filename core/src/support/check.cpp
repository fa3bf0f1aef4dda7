#include "support/check.hpp"

#include "support/base.hpp"

// What a broken precondition needs from the C library, declared here: the
// core includes no system header. The message goes straight to the standard
// error's descriptor, which needs no `FILE`, whose layout and `stderr`
// differ between C libraries.
extern "C" {
[[noreturn]] void TOOLGATE_C_LIBRARY abort();
#ifdef _WIN32
int TOOLGATE_C_LIBRARY _write(int fd, const void* bytes, unsigned int count);
#else
// ssize_t is long on every Unix ABI (an int of the same size on 32-bit ones).
long write(int fd, const void* bytes, size_t count);
#endif
}

namespace toolgate {

namespace {

void write_error(const char* text, size_t length) {
    while (length != 0) {
#ifdef _WIN32
        long written = ::_write(2, text, static_cast<unsigned int>(length > 0x7FFFFFFF ? 0x7FFFFFFF : length));
#else
        long written = ::write(2, text, length);
#endif
        if (written <= 0) return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void write_error(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    write_error(text, length);
}

}  // namespace

void precondition_failed(const char* file, int line, const char* message) {
    // __LINE__ in decimal: at most 10 digits.
    char digits[10];
    size_t start = sizeof digits;
    unsigned n = static_cast<unsigned>(line);
    do {
        digits[--start] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0 && start != 0);

    write_error(file);
    write_error(":");
    write_error(digits + start, sizeof digits - start);
    write_error(": toolgate: precondition failed: ");
    write_error(message);
    write_error("\n");
    ::abort();
}

}  // namespace toolgate
