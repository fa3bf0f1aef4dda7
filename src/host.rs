//! The C++ core, which the build script links into this crate, handed to the
//! host crate with each invocation.

use proc_macro::TokenStream;
use std::sync::atomic::{AtomicUsize, Ordering};
use toolgate_host::{Core, Host, MacroRecord, StreamId};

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

/// The core's macro table, in registration order.
pub fn macros() -> &'static [MacroRecord] {
    core().macros()
}

/// One entry of src/lib.rs: its name and kind, and its place in the core's
/// table, which its first call finds by the name, so that an entry and the
/// table cannot fall out of step unnoticed.
pub struct Entry {
    name: &'static str,
    kind: u8,
    index: AtomicUsize,
}

/// An entry's index before its first call.
const NOT_FOUND_YET: usize = usize::MAX;

impl Entry {
    pub const fn new(name: &'static str, kind: u8) -> Entry {
        Entry { name, kind, index: AtomicUsize::new(NOT_FOUND_YET) }
    }

    /// The entry's index in the core's table, or what is wrong.
    fn index(&self) -> Result<usize, String> {
        let index = self.index.load(Ordering::Relaxed);
        if index != NOT_FOUND_YET {
            return Ok(index);
        }
        let index = find(macros(), self.name, self.kind)?;
        self.index.store(index, Ordering::Relaxed);
        Ok(index)
    }
}

/// The index of the macro `name` of `kind` in `table`, or a message that
/// names the entry and what the table holds.
fn find(table: &[MacroRecord], name: &str, kind: u8) -> Result<usize, String> {
    match table.iter().position(|record| record.name() == name) {
        Some(index) if table[index].kind == kind => Ok(index),
        Some(index) => Err(format!(
            "src/lib.rs's entry `{}` is {}, where the core's table (TOOLGATE_MACROS, core/src/macros/lib.hpp) has it \
             as {}",
            name,
            kind_name(kind),
            kind_name(table[index].kind),
        )),
        None => Err(format!(
            "src/lib.rs has an entry `{}`, which the core's table (TOOLGATE_MACROS, core/src/macros/lib.hpp) lacks: it \
             holds {}",
            name,
            table.iter().map(|record| format!("`{}`", record.name())).collect::<Vec<_>>().join(", "),
        )),
    }
}

pub(crate) fn kind_name(kind: u8) -> &'static str {
    match kind {
        ATTRIBUTE_MACRO => "an attribute macro",
        FUNCTION_MACRO => "a function-like macro",
        _ => "of no kind",
    }
}

/// Runs the core's macro of `entry` on one invocation: `item` is `Some` for
/// an attribute macro and `None` for a function-like one.
pub fn expand(entry: &Entry, args: TokenStream, item: Option<TokenStream>) -> TokenStream {
    match entry.index() {
        Ok(index) => toolgate_host::expand(&core(), index, args, item),
        Err(problem) => internal_error(&problem),
    }
}

/// `compile_error!` with toolgate's internal error at the call site.
fn internal_error(problem: &str) -> TokenStream {
    let source = format!("compile_error! {{ {:?} }}", format!("toolgate: internal error: {}", problem));
    source.parse().unwrap_or_default()
}
