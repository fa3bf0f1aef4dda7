// The C ABI entry: the macro table, dispatch, handle ownership, the cost of
// passing an item through, and allocation failure.
#include <set>
#include <string>
#include <string_view>
#include <type_traits>

#include <gtest/gtest.h>

#include "forwarding.hpp"
#include "macro_support.hpp"
#include "macros/lib.hpp"
#include "support/alloc.hpp"

// Allocation failure is injected here: once armed, every allocation the core
// makes after the first `fail_after` ones fails. Allocations made while a host
// call runs (see Counting below) are exempt, since a host never fails.
namespace {
thread_local long fail_after = -1;
thread_local bool failed = false;
thread_local bool in_host = false;

bool inject_failure() {
    if (fail_after < 0 || in_host) return false;
    if (fail_after == 0) {
        failed = true;
        return true;
    }
    --fail_after;
    return false;
}
}  // namespace

namespace toolgate {
namespace {

using testing::Diagnostic;
using testing::diagnostic;
using testing::run;

// `tg_macros` holds a record for each row of TOOLGATE_MACROS, in the rows'
// order, under the kind of its callback, and no name twice.
TEST(MacroTable, HoldsEveryRowInOrder) {
    struct Record {
        std::string_view name;
        std::uint8_t kind;
    };
#define TOOLGATE_ATTRIBUTE_ROW(entry, text) {text, TG_ATTRIBUTE_MACRO},
#define TOOLGATE_FUNCTION_ROW(entry, text) {text, TG_FUNCTION_MACRO},
    const Record rows[] = {TOOLGATE_MACROS(TOOLGATE_ATTRIBUTE_ROW, TOOLGATE_ATTRIBUTE_ROW, TOOLGATE_FUNCTION_ROW)};
#undef TOOLGATE_ATTRIBUTE_ROW
#undef TOOLGATE_FUNCTION_ROW
    ASSERT_EQ(tg_macro_count, std::size(rows));
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < tg_macro_count; ++i) {
        std::string_view name(tg_macros[i].name.ptr, tg_macros[i].name.len);
        EXPECT_EQ(name, rows[i].name) << i;
        EXPECT_EQ(tg_macros[i].kind, rows[i].kind) << i;
        EXPECT_TRUE(names.insert(name).second) << name;
    }
}

// A macro is found by its name and kind, as the crate's entries look it up.
TEST(MacroTable, FindsEachMacroByNameAndKind) {
    for (std::size_t i = 0; i < tg_macro_count; ++i) {
        const tg_macro& record = tg_macros[i];
        EXPECT_EQ(tg_macro_index(record.name.ptr, record.name.len, record.kind), i) << i;
        std::uint8_t other = record.kind == TG_ATTRIBUTE_MACRO ? TG_FUNCTION_MACRO : TG_ATTRIBUTE_MACRO;
        EXPECT_EQ(tg_macro_index(record.name.ptr, record.name.len, other), tg_macro_count) << i;
        EXPECT_EQ(tg_macro_index(record.name.ptr, record.name.len - 1, record.kind), tg_macro_count) << i;
    }
    EXPECT_EQ(tg_macro_index("until", 5, TG_ATTRIBUTE_MACRO), tg_macro_count);
}

// Every path releases what it does not return: after the output is released
// no handle is left, whatever the macro did with its input.
TEST(Entry, ReleasesEverythingItDoesNotReturn) {
    struct Case {
        const char* macro;
        const char* args;
        const char* item;
    };
    const Case cases[] = {
        {"stable", "", "fn f() { «x» }"},
        {"beta", "", "fn f() {}"},
        {"since", "1.34 x", "fn f() {}"},
        {"since", "beta", "fn f() {}"},
        {"attr", "stable, inline", "fn f() {}"},
        {"attr", "stable, const", "«pub» fn f() {}"},
        {"attr", "stable, const", "struct S;"},
        {"attr", "stable, const, x", "fn f() {}"},
        {"cfg", "any(stable)", ""},
        {"cfg", "stable stable", ""},
    };
    testing::use_fixed_date();
    for (const Case& c : cases) {
        native::Host host;
        { TokenStream out = run(host, c.macro, c.args, c.item); }
        EXPECT_EQ(host.live_handles(), 0u) << c.macro << "(" << c.args << ") on " << c.item;
    }
}

TEST(Entry, UnknownIndexIsACompileErrorAndReleasesItsInput) {
    native::Host host;
    {
        TokenStream out(
            tg_expand(tg_macro_count, host.lex("stable").into_raw(), host.lex("fn f() {}").into_raw(), host.table()));
        EXPECT_EQ(diagnostic(host, out), (Diagnostic{"unknown macro", "<call_site>"}));
    }
    EXPECT_EQ(host.live_handles(), 0u);
}

// A host table that forwards to the native host and counts the calls.
struct Counting;

template <class F>
struct CountingForward;
template <class R, class... A>
struct CountingForward<R (*)(void*, A...)> {
    template <R (*tg_host::*op)(void*, A...)>
    static R call(void* ctx, A... args);
};

struct Counting {
    const tg_host* inner;
    std::size_t calls = 0;
    tg_host table;

    explicit Counting(const tg_host* host) : inner(host), table(native::forwarding_table<CountingForward>(this)) {}
};

template <class R, class... A>
template <R (*tg_host::*op)(void*, A...)>
R CountingForward<R (*)(void*, A...)>::call(void* ctx, A... args) {
    Counting& self = *static_cast<Counting*>(ctx);
    ++self.calls;
    bool outer = in_host;
    in_host = true;
    if constexpr (std::is_void_v<R>) {
        (self.inner->*op)(self.inner->ctx, args...);
        in_host = outer;
    } else {
        R result = (self.inner->*op)(self.inner->ctx, args...);
        in_host = outer;
        return result;
    }
}

std::string many_functions(std::size_t count) {
    std::string body;
    for (std::size_t i = 0; i < count; ++i) body += "fn f" + std::to_string(i) + "(x: u8) -> u8 { «x» + 1 } ";
    return body;
}

// The host calls an expansion makes depend on the selector and the item's
// top-level trees only: filling the item's braces changes nothing.
TEST(Entry, NeverVisitsTheItemsInnerTokens) {
    struct Case {
        const char* macro;
        const char* args;
        const char* before_body;
        const char* after_body;
    };
    const Case cases[] = {
        {"stable", "", "mod m {", "}"},
        {"beta", "", "mod m {", "}"},
        {"since", "1.34 x", "mod m {", "}"},
        {"attr", "since(1.34), allow(dead_code)", "mod m {", "}"},
        {"attr", "before(1.34), allow(dead_code)", "mod m {", "}"},
        {"attr", "stable, const", "pub unsafe fn f() {", "}"},
        {"attr", "stable, const", "«pub» fn f() {", "}"},
        {"attr", "stable, const", "struct S {", "}"},
    };
    testing::use_fixed_date();
    for (const Case& c : cases) {
        std::size_t calls[2];
        for (std::size_t functions : {0, 2000}) {
            native::Host host;
            std::string item = c.before_body + many_functions(functions) + c.after_body;
            Counting counting(host.table());
            TokenStream out = run(host, c.macro, c.args, item, &counting.table);
            calls[functions == 0 ? 0 : 1] = counting.calls;
        }
        EXPECT_EQ(calls[0], calls[1]) << c.macro << "(" << c.args << ") on " << c.before_body;
    }
}

// An allocation failure anywhere in the core becomes the compile error
// "out of memory" on the call site, with every handle released.
TEST(Entry, AllocationFailureIsACompileError) {
    struct Case {
        const char* macro;
        const char* args;
        const char* item;
    };
    const Case cases[] = {
        // (`since(1.34)` alone is decided without a core allocation.)
        {"since", "1.34.2", "fn f() {}"},
        {"any", "beta, nightly(2025-01-01), all(stable, not(before(1.2.3)))", "fn f() {}"},
        {"since", "beta", "fn f() {}"},
        {"attr", "stable, inline, «deprecated»", "fn f() {}"},
        {"attr", "stable, const", "#[inline] pub async unsafe extern \"C\" fn f() {}"},
        {"cfg", "all(stable, since(1.31))", ""},
    };
    testing::use_fixed_date();
    for (const Case& c : cases) {
        native::Host reference;
        const std::string expected = reference.print(run(reference, c.macro, c.args, c.item));

        bool reached_end = false;
        long limit = 0;
        for (; !reached_end; ++limit) {
            native::Host host;
            Counting counting(host.table());
            {
                tg_stream args = host.lex(c.args).into_raw();
                tg_stream item = std::string_view(c.macro) == "cfg" ? tg_stream{0} : host.lex(c.item).into_raw();
                failed = false;
                fail_after = limit;
                alloc::fault_injector = inject_failure;
                TokenStream out(tg_expand(testing::macro_index(c.macro), args, item, &counting.table));
                fail_after = -1;
                alloc::fault_injector = nullptr;
                if (failed) {
                    EXPECT_EQ(diagnostic(host, out), (Diagnostic{"out of memory", "<call_site>"}))
                        << c.macro << "(" << c.args << "), allocation " << limit << ": " << host.print(out);
                } else {
                    EXPECT_EQ(host.print(out), expected) << c.macro << "(" << c.args << ")";
                    reached_end = true;
                }
            }
            EXPECT_EQ(host.live_handles(), 0u) << c.macro << "(" << c.args << "), allocation " << limit;
        }
        // Every case allocates, so at least one failure was injected.
        EXPECT_GT(limit, 1) << c.macro << "(" << c.args << ")";
    }
}

}  // namespace
}  // namespace toolgate
