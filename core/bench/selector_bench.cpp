// Selector parse + evaluate, as every macro does it once per invocation.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_util.hpp"
#include "native.hpp"
#include "selectors/expr.hpp"
#include "tokens/iter.hpp"
#include "tokens/token.hpp"
#include "version/version.hpp"

namespace toolgate::bench {
namespace {

// Each iteration clones the lexed selector (one host call), reads it, requires
// the end and evaluates it against the built-in version.
void parse_and_eval(benchmark::State& state, const std::string& text) {
    native::Host host;
    TokenStream selector = host.lex(text);
    CountingHost counting(host.table());
    for (auto _ : state) {
        host.release_reads();  // the previous iteration's, as an invocation ends
        IterImpl cursor = iter::new_(selector.clone());
        Result<Expr> expr = expr::parse(cursor);
        if (!expr.ok() || !token::parse_end(cursor).ok()) {
            state.SkipWithError("the selector does not parse");
            break;
        }
        benchmark::DoNotOptimize(expr.value().eval(TOOLGATE));
    }
    report_host_calls(state, counting);
}

void typical(benchmark::State& state, const char* text) {
    parse_and_eval(state, text);
}

BENCHMARK_CAPTURE(typical, stable, "stable");
BENCHMARK_CAPTURE(typical, since, "since(1.34)");
BENCHMARK_CAPTURE(typical, nightly_date, "nightly(2025-06-01)");
BENCHMARK_CAPTURE(typical, all_since_not_nightly, "all(since(1.34), not(nightly))");
BENCHMARK_CAPTURE(typical, any_of_four, "any(nightly, beta, before(1.20), all(since(1.80.1), stable))");

// not(not(...not(stable)...)), nested range(0) deep.
void deep(benchmark::State& state) {
    auto depth = static_cast<std::size_t>(state.range(0));
    parse_and_eval(state, repeat("not(", depth) + "stable" + repeat(")", depth));
}
BENCHMARK(deep)->Arg(16)->Arg(256)->Arg(4096);

// any(before(1.1), before(1.1), ..., stable): range(0) arguments, all read
// and all evaluated, since only the last one holds.
void wide(benchmark::State& state) {
    auto width = static_cast<std::size_t>(state.range(0));
    parse_and_eval(state, "any(" + repeat("before(1.1), ", width - 1) + "stable)");
}
BENCHMARK(wide)->Arg(16)->Arg(256)->Arg(4096);

}  // namespace
}  // namespace toolgate::bench
