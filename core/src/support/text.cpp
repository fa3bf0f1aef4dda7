/*
 * Funnels the growth of owned text through one byte append, so a piece that finds no memory is
 * dropped whole while chained calls carry on.
 */
#include "support/text.hpp"

namespace toolgate {

Text::Text(Str s) {
    append(s);
}

Text::~Text() = default;

Text& Text::append(Str s) {
    bytes_.append(s.data(), s.size());
    return *this;
}

Text& Text::push(char c) {
    return append(Str(&c, 1));
}

Text& Text::append_decimal(unsigned long long n, unsigned width) {
    char digits[24];
    unsigned count = 0;
    // Digits are gathered last first: 7 at width 2 is stored as "70" and pushed as "07".
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count < width && count < sizeof digits) digits[count++] = '0';
    while (count != 0) push(digits[--count]);
    return *this;
}

Text format(Str before, Str arg, Str after) {
    Text t;
    t.append(before).append(arg).append(after);
    return t;
}

}  // namespace toolgate
