#include "counting_host.hpp"

#include "forwarding.hpp"

namespace toolgate::bench {
namespace {

template <class F>
struct Forward;

// Counts the call, then makes it on the inner host.
template <class R, class... Args>
struct Forward<R (*)(void*, Args...)> {
    template <R (*tg_host::*op)(void*, Args...)>
    static R call(void* ctx, Args... args) {
        auto& counter = *static_cast<CountingHost::Counter*>(ctx);
        ++counter.calls;
        return (counter.inner->*op)(counter.inner->ctx, args...);
    }
};

}  // namespace

CountingHost::CountingHost(const tg_host* inner)
    : counter_{inner, 0}, table_(native::forwarding_table<Forward>(&counter_)), scope_(&table_) {}

}  // namespace toolgate::bench
