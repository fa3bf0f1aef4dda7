// What every fuzz target shares: the native host behind a boundary checker,
// a flat snapshot of token streams, and the oracles an expansion must pass.
#ifndef TOOLGATE_FUZZ_HARNESS_HPP
#define TOOLGATE_FUZZ_HARNESS_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "macros/lib.hpp"
#include "toolgate/toolgate.h"

namespace fuzz {

// Table indexes of the macros, from the rows of the macro table: each
// row's entry name, then the number of rows.
namespace row {
#define TOOLGATE_ROW_INDEX(entry, text) entry,
enum : std::size_t { TOOLGATE_MACROS(TOOLGATE_ROW_INDEX, TOOLGATE_ROW_INDEX, TOOLGATE_ROW_INDEX) count };
#undef TOOLGATE_ROW_INDEX
}  // namespace row
constexpr std::size_t ATTR = row::attr;
constexpr std::size_t CFG = row::cfg;
constexpr std::size_t MACROS = row::count;

// Whether the macro of each index is a selector attribute (a SELECTOR row).
#define TOOLGATE_IS_SELECTOR(entry, text) true,
#define TOOLGATE_IS_OTHER(entry, text) false,
constexpr bool SELECTOR[] = {TOOLGATE_MACROS(TOOLGATE_IS_SELECTOR, TOOLGATE_IS_OTHER, TOOLGATE_IS_OTHER)};
#undef TOOLGATE_IS_SELECTOR
#undef TOOLGATE_IS_OTHER

// Stops the run with a message; libFuzzer then saves the input as a crash.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

// One token of a stream seen flat: groups are an Open event, their contents,
// then a Close event, so deep nesting never needs recursion to walk or compare.
struct Event {
    enum Type : std::uint8_t { Open, Close, Ident, Punct, Literal } type;
    std::uint8_t code = 0;  // delimiter for Open/Close, spacing for Punct
    std::uint32_t ch = 0;   // Punct
    std::string text;       // Ident, Literal
    bool operator==(const Event& o) const { return type == o.type && code == o.code && ch == o.ch && text == o.text; }
    bool operator!=(const Event& o) const { return !(*this == o); }
};
using Events = std::vector<Event>;

// Source text that lexes back to the same tokens: a space between any two
// tokens that are not joint punctuation, invisible groups as `«…»`.
std::string show(const Events& events);

bool valid_utf8(std::string_view text);

// The native host, reached through a table that forwards every call and
// checks the boundary on the way: the core's arguments are of the allowed
// kinds, and no exception comes back out of the host.
class Harness {
public:
    Harness();
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    const tg_host* host() const { return &table_; }
    // Source text to tokens (`«…»` is an invisible group); nothing when the
    // text does not lex.
    std::optional<tg_stream> lex(std::string_view source);
    tg_stream clone(tg_stream stream);
    void release(tg_stream stream);
    Events snapshot(tg_stream stream);
    std::size_t live_handles() const;

    // Depth of host calls now running; allocation failures are injected only
    // in core code (depth 0).
    static int in_host;

private:
    tg_host table_;
    struct Native;
    Native* native_;
};

// Runs macro `index` and returns the snapshot of its output; everything,
// output included, is released before it returns, and the handle count must
// then be back where it was. `item` is ignored for cfg.
Events expand(Harness& h, std::size_t index, tg_stream args, tg_stream item);

// The message of a rendered compile error, when `out` is exactly
// `::core::compile_error ! { "…" }`.
std::optional<std::string> compile_error_message(const Events& out);
// Is `message` one the system gives?
bool known_message(std::string_view message);

// The expected shapes.
const Events& allow_prefix();
// The item as the cursor yields it: top-level invisible groups opened (with
// `stop_at_fn`, only those before the first top-level `fn`, as the const
// insertion reads them).
Events open_invisible(const Events& item, bool stop_at_fn = false);
// The item with `const` inserted as `attr(…, const)` does it; nothing when the
// item has no top-level `fn`.
std::optional<Events> insert_const(const Events& item);

struct Outcome {
    Events out;
    Events item;  // the item as it went in
};

// Lexes `args` and `item` (not for cfg), runs macro `index` with all the
// checks of expand and check_shape, and requires every handle of the run to
// be released; nothing when a text does not lex.
std::optional<Outcome> run(Harness& h, std::size_t index, std::string_view args, std::string_view item);

// Checks `out` against the shapes macro `index` may produce; `item` is the
// snapshot of the item passed in. Stops the run on a violation.
void check_shape(std::size_t index, const Events& out, const Events& item);

}  // namespace fuzz

#endif
