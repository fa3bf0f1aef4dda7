// A host that forwards every call to another host and counts the calls: how
// many times an operation crosses the host interface is what it costs under
// the compiler, where each call is a trip through the proc-macro bridge.
#ifndef TOOLGATE_BENCH_COUNTING_HOST_HPP
#define TOOLGATE_BENCH_COUNTING_HOST_HPP

#include <cstdint>

#include "host/host.hpp"

namespace toolgate::bench {

class CountingHost {
public:
    // Forwards to `inner` and is the current host until destroyed.
    explicit CountingHost(const tg_host* inner);
    CountingHost(const CountingHost&) = delete;
    CountingHost& operator=(const CountingHost&) = delete;

    const tg_host* table() const { return &table_; }
    std::uint64_t calls() const { return counter_.calls; }

    struct Counter {
        const tg_host* inner;
        std::uint64_t calls;
    };

private:
    Counter counter_;
    tg_host table_;
    HostScope scope_;
};

}  // namespace toolgate::bench

#endif
