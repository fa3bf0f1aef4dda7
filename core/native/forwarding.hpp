// Host tables that wrap another host: every operation goes through
// `Forward<F>::call<&tg_host::op>` of the wrapper's own `Forward` template,
// which decides what happens around the call (counting it, checking its
// arguments) and forwards it to the inner host.
#ifndef TOOLGATE_NATIVE_FORWARDING_HPP
#define TOOLGATE_NATIVE_FORWARDING_HPP

#include "toolgate/toolgate.h"

namespace toolgate::native {

// `Forward<R (*)(void*, A...)>` must have `template <R (*tg_host::*op)(void*, A...)>
// static R call(void* ctx, A...)`; `ctx` becomes the table's context.
template <template <class> class Forward>
tg_host forwarding_table(void* ctx) {
    tg_host table{};
    table.ctx = ctx;
#define TOOLGATE_FORWARD_OPERATION(op) table.op = &Forward<decltype(tg_host::op)>::template call<&tg_host::op>;
    TG_HOST_OPERATIONS(TOOLGATE_FORWARD_OPERATION)
#undef TOOLGATE_FORWARD_OPERATION
    return table;
}

}  // namespace toolgate::native

#endif
