#include "counting_host.hpp"

namespace toolgate::bench {
namespace {

template <class Field>
struct Forward;

// One forwarding function per field of the host table.
template <class R, class... Args>
struct Forward<R (*tg_host::*)(void*, Args...)> {
    template <R (*tg_host::*field)(void*, Args...)>
    static R call(void* ctx, Args... args) {
        auto& counter = *static_cast<CountingHost::Counter*>(ctx);
        ++counter.calls;
        return (counter.inner->*field)(counter.inner->ctx, args...);
    }
};

#define TG_FORWARD(field) table.field = &Forward<decltype(&tg_host::field)>::call<&tg_host::field>

tg_host forwarding_table(CountingHost::Counter* counter) {
    tg_host table{};
    table.ctx = counter;
    TG_FORWARD(call_site);
    TG_FORWARD(tree_kind);
    TG_FORWARD(tree_span);
    TG_FORWARD(tree_set_span);
    TG_FORWARD(tree_clone);
    TG_FORWARD(tree_release);
    TG_FORWARD(tree_text);
    TG_FORWARD(ident_new);
    TG_FORWARD(punct_new);
    TG_FORWARD(punct_char);
    TG_FORWARD(punct_spacing);
    TG_FORWARD(literal_string);
    TG_FORWARD(group_new);
    TG_FORWARD(group_delimiter);
    TG_FORWARD(group_stream);
    TG_FORWARD(stream_new);
    TG_FORWARD(stream_is_empty);
    TG_FORWARD(stream_push);
    TG_FORWARD(stream_extend);
    TG_FORWARD(stream_clone);
    TG_FORWARD(stream_release);
    TG_FORWARD(iter_new);
    TG_FORWARD(iter_next);
    TG_FORWARD(iter_release);
    TG_FORWARD(stream_parse);
    return table;
}

#undef TG_FORWARD

// A field added to the host table must be forwarded above.
static_assert(sizeof(tg_host) == 26 * sizeof(void*), "forward every field of tg_host");

}  // namespace

CountingHost::CountingHost(const tg_host* inner)
    : counter_{inner, 0}, table_(forwarding_table(&counter_)), scope_(&table_) {}

}  // namespace toolgate::bench
