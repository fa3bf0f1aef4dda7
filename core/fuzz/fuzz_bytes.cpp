// Arbitrary bytes, lexed as Rust source, fed to each macro as the
// arguments and to the macros that look at the item as the item. Besides the
// shape and leak checks of the harness: printing the arguments and lexing the
// text again gives the very same expansion. The printing puts a space between
// any two tokens that are not joint punctuation: the compiler's own Display
// does not always lex back to the same tokens (`0 .2` prints as `0.2`).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "harness.hpp"

namespace {

// Arguments that make each item-reading path look at the item: a true
// selector passes it through, `const` scans it, attributes precede it, and a
// false selector returns it unchanged.
struct ItemCase {
    std::size_t index;
    const char* args;
};
constexpr ItemCase ITEM_CASES[] = {
    {0, ""},
    {fuzz::ATTR, "stable, const"},
    {fuzz::ATTR, "since(1.34), inline"},
    {fuzz::ATTR, "nightly, const"},
};

constexpr const char* ITEM = "pub unsafe fn f() {}";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Messages that show today's date show the fixed one.
    setenv("CARGO_PKG_NAME", "toolgate-tests", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The compiler hands over tokens of UTF-8 source only.
    if (!fuzz::valid_utf8(text)) return -1;
    fuzz::Harness h;
    std::optional<tg_stream> lexed = h.lex(text);
    if (!lexed) return -1;  // not worth keeping in the corpus
    // The leading space keeps printed text that starts with `#!` from reading
    // as a shebang line when it is lexed again as a file of its own.
    std::string printed = " " + fuzz::show(h.snapshot(*lexed));
    h.release(*lexed);

    for (std::size_t index = 0; index < fuzz::MACROS; ++index) {
        std::optional<fuzz::Outcome> first = fuzz::run(h, index, text, ITEM);
        std::optional<fuzz::Outcome> again = fuzz::run(h, index, printed, ITEM);
        if (!again) fuzz::fail("printed tokens do not lex again", printed);
        if (again->out != first->out)
            fuzz::fail(
                "the printed arguments expand differently",
                "printed: " + printed + "\nfirst: " + fuzz::show(first->out) + "\nagain: " + fuzz::show(again->out));
    }
    for (const ItemCase& c : ITEM_CASES) fuzz::run(h, c.index, c.args, text);
    return 0;
}
