// The C ABI entry the host calls once per macro invocation.
#include "support/base.hpp"

#include "diagnostics/error.hpp"
#include "host/host.hpp"
#include "macros/lib.hpp"
#include "support/alloc.hpp"
#include "support/move.hpp"
#include "toolgate/toolgate.h"

namespace toolgate {
namespace {

// A compile error on the call site; it allocates nothing in the core, so it
// can still be made after the core has run out of memory.
TokenStream call_site_error(Str message) {
    Span site = Span::call_site();
    return compile_error_call(site, site, Literal::string(message));
}

}  // namespace
}  // namespace toolgate

extern "C" tg_stream TG_CALL tg_expand(size_t index, tg_stream args, tg_stream item, const tg_host* host) {
    using namespace toolgate;
    HostScope scope(host);
    alloc::FailureScope memory;
    TokenStream args_stream(args);
    TokenStream item_stream(item);
    if (index >= tg_macro_count) return call_site_error("unknown macro").into_raw();
    TokenStream out = lib::run(index, toolgate::move(args_stream), toolgate::move(item_stream));
    // Where an allocation failed, a value was dropped: the output may lack
    // tokens, so it is replaced whole.
    if (memory.failed()) return call_site_error("out of memory").into_raw();
    return out.into_raw();
}
