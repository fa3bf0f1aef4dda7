// Allocation failure inside the core. For each input, every macro is run
// once normally and then again with the 1st, 2nd, 3rd... allocation of the
// core's own code failing (as malloc does with no memory left), until a run
// no longer reaches the failing allocation. Each failing run must give
// exactly the compile error "out of memory", let no exception out of
// tg_expand, and release every handle and every byte (LeakSanitizer).
// Allocations made by the host are never failed: the host is not the code
// under test.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness.hpp"
#include "support/alloc.hpp"

namespace {

// Allocations of core code still to succeed before one fails; -1: never.
long countdown = -1;
bool failed = false;

bool inject_failure() {
    if (countdown >= 0 && fuzz::Harness::in_host == 0 && countdown-- == 0) {
        failed = true;
        return true;
    }
    return false;
}

// Keeps runs with thousands of allocations (long lists) from taking too long.
constexpr long MAX_FAILURE_POINT = 400;

const char* ITEM = "pub unsafe fn f() {}";

struct Case {
    std::size_t index;
    std::string args;
    const char* item;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("CARGO_PKG_NAME", "toolgate-tests", 1);
    toolgate::alloc::fault_injector = inject_failure;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    fuzz::Harness h;
    if (std::optional<tg_stream> s = h.lex(text)) {
        h.release(*s);
    } else {
        return -1;
    }
    Case cases[fuzz::MACROS + 2];
    for (std::size_t i = 0; i < fuzz::MACROS; ++i) cases[i] = Case{i, text, ITEM};
    cases[fuzz::MACROS] = Case{fuzz::ATTR, "stable, const", text.c_str()};
    cases[fuzz::MACROS + 1] = Case{fuzz::ATTR, "stable, inline", text.c_str()};

    // TOOLGATE_FUZZ_SHOW=1 prints how many allocations each case could fail.
    static const bool show_points = std::getenv("TOOLGATE_FUZZ_SHOW") != nullptr;
    for (const Case& c : cases) {
        std::optional<fuzz::Outcome> normal = fuzz::run(h, c.index, c.args, c.item);
        if (!normal) continue;  // an item that does not lex
        for (long point = 0; point < MAX_FAILURE_POINT; ++point) {
            std::size_t baseline = h.live_handles();
            tg_stream args = *h.lex(c.args);
            tg_stream item = c.index == fuzz::CFG ? tg_stream{0} : *h.lex(c.item);
            failed = false;
            countdown = point;
            tg_stream result{0};
            try {
                result = tg_expand(c.index, args, item, h.host());
            } catch (...) {
                countdown = -1;
                fuzz::fail("a C++ exception came out of tg_expand");
            }
            countdown = -1;
            fuzz::Events out = h.snapshot(result);
            h.release(result);
            if (h.live_handles() != baseline) fuzz::fail("handles left alive after an allocation failure");
            if (!failed) {
                if (out != normal->out) fuzz::fail("the expansion changed without any allocation failing");
                if (show_points)
                    std::fprintf(stderr, "macro %zu (%s | %s): %ld allocations failed in turn\n", c.index,
                                 c.args.c_str(), c.item, point);
                break;
            }
            std::optional<std::string> message = fuzz::compile_error_message(out);
            if (!message || *message != "out of memory")
                fuzz::fail("an allocation failure gave something other than \"out of memory\"", fuzz::show(out));
        }
    }
    return 0;
}
