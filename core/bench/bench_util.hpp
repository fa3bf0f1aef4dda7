// Helpers shared by the microbenchmarks.
#ifndef TOOLGATE_BENCH_UTIL_HPP
#define TOOLGATE_BENCH_UTIL_HPP

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "counting_host.hpp"

namespace toolgate::bench {

// `text` repeated `count` times.
inline std::string repeat(const std::string& text, std::size_t count) {
    std::string out;
    out.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += text;
    return out;
}

// Reports the host calls per iteration as the counter `host_calls`.
inline void report_host_calls(benchmark::State& state, const CountingHost& counting) {
    if (state.iterations() > 0)
        state.counters["host_calls"] = static_cast<double>(counting.calls()) / static_cast<double>(state.iterations());
}

}  // namespace toolgate::bench

#endif
