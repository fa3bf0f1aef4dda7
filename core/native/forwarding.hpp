// Host tables that wrap another host: every operation goes through
// `Forward<F>::call<&tg_host::op>` of the wrapper's own `Forward` template,
// which decides what happens around the call (counting it, checking its
// arguments) and forwards it to the inner host.
#ifndef TOOLGATE_NATIVE_FORWARDING_HPP
#define TOOLGATE_NATIVE_FORWARDING_HPP

#include "toolgate/toolgate.h"

namespace toolgate::native {

// Every operation of the host table, in declaration order.
#define TOOLGATE_HOST_OPERATIONS(X)                                                        \
    X(call_site) X(tree_kind) X(tree_span) X(tree_set_span) X(tree_clone) X(tree_release)  \
    X(tree_text) X(ident_new) X(punct_new) X(punct_char) X(punct_spacing) X(literal_string) \
    X(group_new) X(group_delimiter) X(group_stream) X(stream_new) X(stream_is_empty)        \
    X(stream_push) X(stream_extend) X(stream_clone) X(stream_release) X(iter_new)           \
    X(iter_next) X(iter_release) X(stream_parse) X(stream_read) X(group_read) X(token_tree) X(span_path_root)

#define TOOLGATE_COUNT_OPERATION(op) +1
static_assert(sizeof(tg_host) == (1 TOOLGATE_HOST_OPERATIONS(TOOLGATE_COUNT_OPERATION)) * sizeof(void*),
              "a new host operation must be listed in TOOLGATE_HOST_OPERATIONS");
#undef TOOLGATE_COUNT_OPERATION

// `Forward<R (*)(void*, A...)>` must have `template <R (*tg_host::*op)(void*, A...)>
// static R call(void* ctx, A...)`; `ctx` becomes the table's context.
template <template <class> class Forward>
tg_host forwarding_table(void* ctx) {
    tg_host table{};
    table.ctx = ctx;
#define TOOLGATE_FORWARD_OPERATION(op) table.op = &Forward<decltype(tg_host::op)>::template call<&tg_host::op>;
    TOOLGATE_HOST_OPERATIONS(TOOLGATE_FORWARD_OPERATION)
#undef TOOLGATE_FORWARD_OPERATION
    return table;
}

}  // namespace toolgate::native

#endif
