//! The entry: one invocation, from the compiler's streams to its output.

use crate::abi::{Ctx, Host, MacroRecord, StreamId, ATTRIBUTE_MACRO, FUNCTION_MACRO};
use crate::callbacks::host_table;
use crate::room::ReadRoom;
use crate::site::path_root;
use crate::tables::{Tables, NO_STREAM};
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::mem::MaybeUninit;
use std::slice;

/// `tg_expand`: runs a macro of the core's table.
pub type ExpandFn = unsafe extern "C" fn(usize, StreamId, StreamId, *const Host) -> StreamId;

/// The C++ core as the proc-macro crate that links it hands it over: its
/// entry and its macro table. This crate names no symbol of the core, so
/// its link does not depend on where the core's archive falls on the
/// linker's command line.
pub struct Core {
    expand: ExpandFn,
    macros: *const MacroRecord,
    count: usize,
}

impl Core {
    /// # Safety
    ///
    /// `expand` must be the core's `tg_expand`, and `macros` its `tg_macros`,
    /// an array of `count` records in static storage.
    #[inline(always)]
    pub unsafe fn new(expand: ExpandFn, macros: *const MacroRecord, count: usize) -> Core {
        Core { expand, macros, count }
    }

    /// The core's macro table, in registration order.
    pub fn macros(&self) -> &'static [MacroRecord] {
        // SAFETY: `macros` holds `count` records in static storage, never
        // written (`Core::new`).
        unsafe { slice::from_raw_parts(self.macros, self.count) }
    }

    /// The kind of macro `index` of the core's table, if it has one.
    pub(crate) fn macro_kind(&self, index: usize) -> Option<u8> {
        if index >= self.count {
            return None;
        }
        // SAFETY: `macros` holds `count` records (`Core`), and `index` is
        // below the count.
        Some(unsafe { (*self.macros.wrapping_add(index)).kind })
    }
}

/// Runs macro `index` of the core's table on one invocation: `item` is
/// `Some` for an attribute macro and `None` for a function-like one.
pub fn expand(core: &Core, index: usize, args: TokenStream, item: Option<TokenStream>) -> TokenStream {
    let kind = if item.is_some() { ATTRIBUTE_MACRO } else { FUNCTION_MACRO };
    if core.macro_kind(index) != Some(kind) {
        return internal_error(&format!("the core has no macro {} of kind {}", index, kind));
    }

    let mut room = MaybeUninit::uninit();
    let mut tables = Tables::new(ReadRoom::clear(&mut room));
    let args = tables.new_stream(args);
    let item = match item {
        Some(item) => tables.new_stream(item),
        None => NO_STREAM,
    };
    let host = host_table(&mut tables as *mut Tables as Ctx);
    // SAFETY: `core.expand` is the core's entry (`Core::new`); `host` and
    // the tables it points at outlive the call; the core consumes `args`
    // and `item`, reaches the tables only through `host` while it runs, and
    // returns a stream it owns.
    let output = unsafe { (core.expand)(index, args, item, &host) };

    // Where the host ran out of memory, a call answered with nothing: the
    // output may lack tokens, so it is replaced whole, as the core does.
    if tables.memory.exhausted {
        return compile_error("out of memory");
    }
    let result = match tables.fault.take() {
        Some(fault) => internal_error(&fault),
        None => match tables.streams.take(output.id) {
            Some(output) => output.into_stream(),
            None => internal_error(&format!("output: {}", tables.streams.problem(output.id))),
        },
    };
    result
}

/// `::core::compile_error! { "toolgate: internal error: ..." }` at the call
/// site, made without the core.
fn internal_error(problem: &str) -> TokenStream {
    compile_error(&format!("toolgate: internal error: {}", problem))
}

/// `::core::compile_error! { "message" }` at the call site, as the core
/// writes it.
fn compile_error(message: &str) -> TokenStream {
    let site = Span::call_site();
    let root = path_root(site);
    let mut first = Punct::new(':', Spacing::Joint);
    first.set_span(root);
    let mut second = Punct::new(':', Spacing::Alone);
    second.set_span(root);
    let tokens = [
        TokenTree::Punct(first),
        TokenTree::Punct(second),
        TokenTree::Ident(Ident::new("core", site)),
        TokenTree::Punct(Punct::new(':', Spacing::Joint)),
        TokenTree::Punct(Punct::new(':', Spacing::Alone)),
        TokenTree::Ident(Ident::new("compile_error", site)),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Group(Group::new(Delimiter::Brace, TokenStream::from(TokenTree::Literal(Literal::string(message))))),
    ];
    tokens.iter().cloned().collect()
}
