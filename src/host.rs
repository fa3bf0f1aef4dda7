//! The C++ core, which the build script links into this crate, handed to the
//! host crate with each invocation.

use proc_macro::TokenStream;
use toolgate_host::{Core, Host, MacroRecord, StreamId};

pub use toolgate_host::{ATTRIBUTE_MACRO, FUNCTION_MACRO};

extern "C" {
    static tg_macros: [MacroRecord; 0];
    static tg_macro_count: usize;
    fn tg_expand(index: usize, args: StreamId, item: StreamId, host: *const Host) -> StreamId;
    fn tg_macro_index(name: *const u8, len: usize, kind: u8) -> usize;
}

#[inline(always)]
fn core() -> Core {
    // SAFETY: these are the core's entry and its macro table, an array of
    // `tg_macro_count` records in static storage, never written.
    unsafe { Core::new(tg_expand, std::ptr::addr_of!(tg_macros).cast::<MacroRecord>(), tg_macro_count) }
}

/// The core's macro table, in registration order.
#[cfg(test)]
pub fn macros() -> &'static [MacroRecord] {
    core().macros()
}

/// Runs the core's macro `name` of `kind` on one invocation: `item` is
/// `Some` for an attribute macro and `None` for a function-like one. The
/// core finds the macro by name on each call, which costs an invocation a
/// few dozen instructions and this crate's build less than a cache of the
/// index would; where its table lacks the macro, the output is `missing`,
/// the source text of a compile error that says so.
pub fn expand(name: &str, kind: u8, missing: &str, args: TokenStream, item: Option<TokenStream>) -> TokenStream {
    // SAFETY: the core reads the `len` bytes of the name, and nothing else.
    let index = unsafe { tg_macro_index(name.as_ptr(), name.len(), kind) };
    // SAFETY: the count is a constant of the core.
    if index == unsafe { tg_macro_count } {
        return match missing.parse() {
            Ok(error) => error,
            Err(_) => TokenStream::new(),
        };
    }
    toolgate_host::expand(&core(), index, args, item)
}
