// Expansion: the allow attribute over items of growing size, and whole
// invocations of the entries through the macro table.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include "bench_util.hpp"
#include "macros/expand.hpp"
#include "native.hpp"
#include "toolgate/toolgate.h"

namespace toolgate::bench {
namespace {

// Ten top-level trees: # [inline] pub fn f (x: u8) - > u8 { x }
constexpr const char* TEN_TREES = "#[inline] pub fn f(x: u8) -> u8 { x }\n";

// allow_incompatible_msrv over an item of range(0) top-level trees. Only the
// call is timed; cloning the item before it and releasing the output after
// it are not.
void allow_incompatible_msrv(benchmark::State& state) {
    native::Host host;
    TokenStream item = host.lex(repeat(TEN_TREES, static_cast<std::size_t>(state.range(0)) / 10));
    CountingHost counting(host.table());
    std::uint64_t untimed_calls = 0;
    for (auto _ : state) {
        std::uint64_t before_clone = counting.calls();
        TokenStream input = item.clone();
        untimed_calls += counting.calls() - before_clone;
        auto start = std::chrono::steady_clock::now();
        TokenStream out = expand::allow_incompatible_msrv(std::move(input));
        auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        before_clone = counting.calls();
        { TokenStream released = std::move(out); }
        untimed_calls += counting.calls() - before_clone;
    }
    if (state.iterations() > 0)
        state.counters["host_calls"] = static_cast<double>(counting.calls() - untimed_calls) /
                                       static_cast<double>(state.iterations());
}
BENCHMARK(allow_incompatible_msrv)->Arg(10)->Arg(100000)->UseManualTime();

std::size_t macro_index(const char* name) {
    for (std::size_t i = 0; i < tg_macro_count; ++i)
        if (tg_macros[i].name.len == std::strlen(name) &&
            std::memcmp(tg_macros[i].name.ptr, name, tg_macros[i].name.len) == 0)
            return i;
    return tg_macro_count;
}

// A whole invocation of macro `name` through tg_expand, as the compiler's
// host makes it, on fresh copies of the argument tokens and, for an attribute
// macro, of a ten-tree item. The output is released after each iteration.
void entry(benchmark::State& state, const char* name, const char* args) {
    native::Host host;
    std::size_t index = macro_index(name);
    if (index == tg_macro_count) {
        state.SkipWithError("no such macro");
        return;
    }
    bool attribute = tg_macros[index].kind == TG_ATTRIBUTE_MACRO;
    TokenStream arguments = host.lex(args);
    TokenStream item = host.lex(TEN_TREES);
    CountingHost counting(host.table());
    for (auto _ : state) {
        host.release_reads();  // the previous iteration's, as an invocation ends
        tg_stream item_raw = attribute ? item.clone().into_raw() : tg_stream{0};
        TokenStream out(tg_expand(index, arguments.clone().into_raw(), item_raw, counting.table()));
        benchmark::DoNotOptimize(out.raw());
    }
    report_host_calls(state, counting);
}

BENCHMARK_CAPTURE(entry, since_true, "since", "1.34");
BENCHMARK_CAPTURE(entry, before_false, "before", "1.34");
BENCHMARK_CAPTURE(entry, attr_inline, "attr", "since(1.33), inline");
BENCHMARK_CAPTURE(entry, cfg, "cfg", "all(since(1.34), not(nightly))");

}  // namespace
}  // namespace toolgate::bench
