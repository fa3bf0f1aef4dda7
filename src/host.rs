//! The C++ core, which the build script links into this crate, handed to the
//! host crate with each invocation.

use proc_macro::TokenStream;
use toolgate_host::{Core, Host, MacroRecord, StreamId};

#[cfg(test)]
pub use toolgate_host::{ATTRIBUTE_MACRO, FUNCTION_MACRO};

extern "C" {
    static tg_macros: [MacroRecord; 0];
    static tg_macro_count: usize;
    fn tg_expand(index: usize, args: StreamId, item: StreamId, host: *const Host) -> StreamId;
}

#[inline(always)]
fn core() -> Core {
    // SAFETY: these are the core's entry and its macro table, an array of
    // `tg_macro_count` records in static storage, never written.
    unsafe { Core::new(tg_expand, std::ptr::addr_of!(tg_macros).cast::<MacroRecord>(), tg_macro_count) }
}

/// Runs macro `index` of the core's table on one invocation: `item` is
/// `Some` for an attribute macro and `None` for a function-like one.
pub fn expand(index: usize, args: TokenStream, item: Option<TokenStream>) -> TokenStream {
    toolgate_host::expand(&core(), index, args, item)
}

/// The core's macro table, in registration order.
#[cfg(test)]
pub fn macros() -> &'static [MacroRecord] {
    core().macros()
}
