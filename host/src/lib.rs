//! The host the C++ core runs on inside the compiler: the token operations of
//! `core/include/toolgate/toolgate.h`, answered with `proc_macro` values.
//!
//! Each invocation gets its own tables of trees, streams, iterators and spans;
//! a handle is an index into one of them plus one (0 is never valid), and a
//! slot is not reused within the invocation, so a released handle stays dead.
//! The core reads a stream in one call (`stream_read`, `group_read`): an
//! array of its top-level tokens with their kinds, texts, characters,
//! delimiters and spans, groups not entered, so that reading a token costs
//! no further call; a token gets a tree handle (`token_tree`) only when the
//! core passes it on. Streams are moved or appended, never copied token by
//! token.
//!
//! Proc macros are built unoptimised in cargo's default profile, so this code
//! is written to be cheap at opt-level 0: plain matches on the hot paths, no
//! closures or iterator chains, and messages formatted only on failure.
//!
//! Nothing may unwind into the core. Every callback is panic-free by
//! construction: handles are looked up with checked accesses, and arguments
//! are validated before they reach `proc_macro` (`Punct::new` and
//! `Ident::new` panic on text they refuse). A call the host cannot answer
//! records the fault and returns a harmless value, and the invocation's
//! output then becomes a `compile_error!` naming the fault. The one check
//! this host cannot make exactly, the compiler's own rule for non-ASCII
//! identifiers, runs inside `catch_unwind`, which costs too much to wrap
//! around every call.
//!
//! A crate of its own, so that cargo compiles it while toolgate's build
//! script compiles and runs; toolgate links the core and passes it in.

// Every unsafe operation is in an `unsafe` block of its own with its reason,
// inside `unsafe fn`s too.
#![deny(unsafe_op_in_unsafe_fn)]

extern crate proc_macro;

use proc_macro::token_stream::IntoIter;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::mem::MaybeUninit;
use std::os::raw::c_void;
use std::panic::{self, AssertUnwindSafe};
use std::sync::atomic::{AtomicU32, Ordering};
use std::{ptr, slice, str};

// ---- The C ABI, as declared in toolgate.h ----------------------------------

#[repr(C)]
#[derive(Clone, Copy)]
struct SpanId {
    id: u32,
}

#[repr(C)]
#[derive(Clone, Copy)]
struct TreeId {
    id: u32,
}

#[repr(C)]
#[derive(Clone, Copy)]
pub struct StreamId {
    id: u32,
}

#[repr(C)]
#[derive(Clone, Copy)]
struct IterId {
    id: u32,
}

#[repr(C)]
#[derive(Clone, Copy)]
struct Str {
    ptr: *const u8,
    len: usize,
}

#[repr(C)]
#[derive(Clone, Copy)]
struct Token {
    text: Str,
    span: SpanId,
    id: u32,
    ch: u32,
    kind: u8,
    delimiter: u8,
    spacing: u8,
}

const KIND_GROUP: u8 = 0;
const KIND_IDENT: u8 = 1;
const KIND_PUNCT: u8 = 2;
const KIND_LITERAL: u8 = 3;
const KIND_END: u8 = 4;

const PARENTHESIS: u8 = 0;
const BRACE: u8 = 1;
const BRACKET: u8 = 2;
const NONE: u8 = 3;

const SPACING_ALONE: u8 = 0;
const SPACING_JOINT: u8 = 1;

/// Kind codes of the macro table.
pub const ATTRIBUTE_MACRO: u8 = 1;
pub const FUNCTION_MACRO: u8 = 2;

type Ctx = *mut c_void;

#[repr(C)]
pub struct Host {
    ctx: Ctx,
    call_site: extern "C" fn(Ctx) -> SpanId,
    tree_kind: extern "C" fn(Ctx, TreeId) -> u8,
    tree_span: extern "C" fn(Ctx, TreeId) -> SpanId,
    tree_set_span: extern "C" fn(Ctx, TreeId, SpanId),
    tree_clone: extern "C" fn(Ctx, TreeId) -> TreeId,
    tree_release: extern "C" fn(Ctx, TreeId),
    tree_text: extern "C" fn(Ctx, TreeId) -> Str,
    ident_new: extern "C" fn(Ctx, Str, SpanId) -> TreeId,
    punct_new: extern "C" fn(Ctx, u32, u8) -> TreeId,
    punct_char: extern "C" fn(Ctx, TreeId) -> u32,
    punct_spacing: extern "C" fn(Ctx, TreeId) -> u8,
    literal_string: extern "C" fn(Ctx, Str) -> TreeId,
    group_new: extern "C" fn(Ctx, u8, StreamId) -> TreeId,
    group_delimiter: extern "C" fn(Ctx, TreeId) -> u8,
    group_stream: extern "C" fn(Ctx, TreeId) -> StreamId,
    stream_new: extern "C" fn(Ctx) -> StreamId,
    stream_is_empty: extern "C" fn(Ctx, StreamId) -> u8,
    stream_push: extern "C" fn(Ctx, StreamId, TreeId),
    stream_extend: extern "C" fn(Ctx, StreamId, StreamId),
    stream_clone: extern "C" fn(Ctx, StreamId) -> StreamId,
    stream_release: extern "C" fn(Ctx, StreamId),
    iter_new: extern "C" fn(Ctx, StreamId) -> IterId,
    iter_next: extern "C" fn(Ctx, IterId, *mut TreeId) -> u8,
    iter_release: extern "C" fn(Ctx, IterId),
    stream_parse: extern "C" fn(Ctx, Str) -> StreamId,
    stream_read: extern "C" fn(Ctx, StreamId, *mut *const Token) -> usize,
    group_read: extern "C" fn(Ctx, u32, *mut *const Token) -> usize,
    token_tree: extern "C" fn(Ctx, u32) -> TreeId,
    span_path_root: extern "C" fn(Ctx, SpanId) -> SpanId,
}

// The sizes of both structs, checked at compile time; tests/abi.rs checks
// them field by field against the header.
const _: () = assert!(
    std::mem::size_of::<Host>() == (1 + 29) * std::mem::size_of::<usize>(),
    "Host holds the context and the 29 operations of TG_HOST_OPERATIONS"
);
const _: () = assert!(
    std::mem::size_of::<Token>()
        == (2 * std::mem::size_of::<usize>() + 15 + std::mem::size_of::<usize>() - 1) / std::mem::size_of::<usize>()
            * std::mem::size_of::<usize>(),
    "Token holds a text, three 32-bit fields and three bytes, padded to a word"
);

/// One record of the core's macro table.
#[repr(C)]
pub struct MacroRecord {
    name: Str,
    pub kind: u8,
}

impl MacroRecord {
    /// The macro's name.
    pub fn name(&self) -> &'static str {
        // SAFETY: the table holds fixed ASCII names in static storage.
        let bytes = unsafe { slice::from_raw_parts(self.name.ptr, self.name.len) };
        str::from_utf8(bytes).unwrap_or("")
    }
}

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
    fn macro_kind(&self, index: usize) -> Option<u8> {
        if index >= self.count {
            return None;
        }
        // SAFETY: `macros` holds `count` records (`Core`), and `index` is
        // below the count.
        Some(unsafe { (*self.macros.wrapping_add(index)).kind })
    }
}

// ---- Per-invocation tables -------------------------------------------------

struct Tree {
    token: TokenTree,
    /// The text handed out by `tree_text`, kept until the tree goes.
    text: Option<String>,
}

/// A stream under construction: trees pushed one at a time wait in
/// `pending` and join `base` in one step when the stream is next used whole.
/// `base` is `None` for a stream made empty by the core, so that one built
/// from pushed trees alone is iterated without a trip into the compiler.
struct Stream {
    base: Option<TokenStream>,
    pending: Vec<TokenTree>,
}

impl Stream {
    fn flush(&mut self) {
        if self.pending.is_empty() {
            return;
        }
        let pending = std::mem::take(&mut self.pending);
        match &mut self.base {
            Some(base) => base.extend(pending),
            None => self.base = Some(TokenStream::from_iter(pending)),
        }
    }

    fn into_stream(mut self) -> TokenStream {
        self.flush();
        match self.base {
            Some(base) => base,
            None => TokenStream::new(),
        }
    }
}

enum Iter {
    /// Over a stream the compiler holds.
    Compiler(IntoIter),
    /// Over trees pushed by the core, still on this side.
    Pushed(std::vec::IntoIter<TokenTree>),
}

/// Handles of one kind: `Some` while live, `None` once released or consumed.
///
/// A handle is its slot's index plus one, and in debug builds its top bits
/// also carry the tag of the invocation that made it, so that a handle the
/// core kept past its invocation is caught instead of naming another token.
struct Table<T> {
    kind: &'static str,
    tag: u32,
    slots: Vec<Option<T>>,
}

/// Bits of a handle that hold the slot number; the rest hold the tag.
const INDEX_MASK: u32 = if cfg!(debug_assertions) { (1 << 26) - 1 } else { u32::MAX };

/// The bit of a span handle that makes it the span of a read token: the
/// rest is that token's id, so reading a token records no span of its own.
/// Span and token numbers stay below it.
const TOKEN_SPAN: u32 = (INDEX_MASK >> 1) + 1;

/// The tag of the next invocation on any thread (debug builds only).
static NEXT_TAG: AtomicU32 = AtomicU32::new(0);

fn invocation_tag() -> u32 {
    if cfg!(debug_assertions) {
        (NEXT_TAG.fetch_add(1, Ordering::Relaxed) % 63 + 1) << 26
    } else {
        0
    }
}

/// The slot index of `id` if it was made by the invocation tagged `tag`.
#[inline(always)]
fn slot_index(id: u32, tag: u32) -> Option<usize> {
    if id & !INDEX_MASK != tag {
        return None;
    }
    Some(((id & INDEX_MASK) as usize).wrapping_sub(1))
}

impl<T> Table<T> {
    fn new(kind: &'static str, tag: u32) -> Table<T> {
        // `Vec::new`, which allocates nothing and costs a fraction of even
        // `Vec::with_capacity(0)` unoptimised; the first handle allocates.
        Table { kind, tag, slots: Vec::new() }
    }

    /// A new handle for `value`; 0 (never valid) once the slot numbers run out.
    #[inline(always)]
    fn insert(&mut self, value: T) -> u32 {
        if self.slots.len() as u32 >= INDEX_MASK {
            return 0;
        }
        self.slots.push(Some(value));
        self.slots.len() as u32 | self.tag
    }

    #[inline(always)]
    fn get(&mut self, id: u32) -> Option<&mut T> {
        match self.slots.get_mut(slot_index(id, self.tag)?) {
            Some(Some(value)) => Some(value),
            _ => None,
        }
    }

    #[inline(always)]
    fn take(&mut self, id: u32) -> Option<T> {
        match self.slots.get_mut(slot_index(id, self.tag)?) {
            Some(slot) => slot.take(),
            None => None,
        }
    }

    /// The live value of `id`; or `None`, with why recorded in `fault` as a
    /// fault of `callback`.
    fn get_or_record(&mut self, id: u32, callback: &str, fault: &mut Option<String>) -> Option<&mut T> {
        let index = match slot_index(id, self.tag) {
            Some(index) => index,
            None => {
                record(fault, callback, problem(self.kind, Handle::Foreign, id));
                return None;
            }
        };
        match self.slots.get_mut(index) {
            Some(Some(value)) => Some(value),
            Some(None) => {
                record(fault, callback, problem(self.kind, Handle::Released, id));
                None
            }
            None => {
                record(fault, callback, problem(self.kind, Handle::Invalid, id));
                None
            }
        }
    }

    /// `take`, recording the fault as `get_or_record` does.
    fn take_or_record(&mut self, id: u32, callback: &str, fault: &mut Option<String>) -> Option<T> {
        let value = self.take(id);
        if value.is_none() {
            record(fault, callback, self.problem(id));
        }
        value
    }

    /// Why `id` is not a live handle.
    #[cold]
    fn problem(&self, id: u32) -> String {
        let state = match slot_index(id, self.tag) {
            None => Handle::Foreign,
            Some(index) if index < self.slots.len() => Handle::Released,
            Some(_) => Handle::Invalid,
        };
        problem(self.kind, state, id)
    }
}

/// What is wrong with a handle that names no live value.
enum Handle {
    /// Made by another invocation.
    Foreign,
    /// Its slot is empty: released or consumed.
    Released,
    /// Never handed out.
    Invalid,
}

/// Why `id`, a handle of `kind` in `state`, names no live value.
#[cold]
fn problem(kind: &str, state: Handle, id: u32) -> String {
    match state {
        Handle::Foreign => format!("{} handle {} is from another invocation", kind, id),
        Handle::Released => format!("{} handle {} used after it was released", kind, id),
        Handle::Invalid => format!("invalid {} handle {}", kind, id),
    }
}

/// Records `problem` as a fault of `callback` unless a fault came first.
#[cold]
fn record(fault: &mut Option<String>, callback: &str, problem: String) {
    if fault.is_none() {
        *fault = Some(format!("{}: {}", callback, problem));
    }
}

struct Tables {
    /// Span 1; the spans made later are 2, 3, ... in `spans`.
    call_site: Span,
    spans: Vec<Span>,
    /// The invocation's tag, carried by span handles as by the others.
    span_tag: u32,
    trees: Table<Tree>,
    streams: Table<Stream>,
    iters: Table<Iter>,
    /// Every token handed out by `stream_read` and `group_read`, by token
    /// id, kept for the invocation.
    tokens: Vec<TokenTree>,
    /// The room for the reads' records and texts, and the buffers of the
    /// reads that did not fit, all kept for the invocation.
    room: *mut ReadRoom,
    spilled: Vec<(Vec<Token>, String)>,
    /// The first call the host could not answer, with the callback's name.
    fault: Option<String>,
}

const NO_TREE: TreeId = TreeId { id: 0 };
const NO_STREAM: StreamId = StreamId { id: 0 };

impl Tables {
    fn new(room: *mut ReadRoom) -> Tables {
        let tag = invocation_tag();
        Tables {
            call_site: Span::call_site(),
            // `cfg!` and the release attributes make no spans of their own.
            spans: Vec::new(),
            span_tag: tag,
            trees: Table::new("tree", tag),
            streams: Table::new("stream", tag),
            iters: Table::new("iterator", tag),
            // Sized for a typical selector's reads, so that they grow rarely.
            tokens: Vec::with_capacity(16),
            room,
            spilled: Vec::new(),
            fault: None,
        }
    }

    /// The call-site span is span 1.
    #[inline(always)]
    fn call_site(&self) -> SpanId {
        SpanId { id: 1 | self.span_tag }
    }

    #[inline(always)]
    fn new_span(&mut self, span: Span) -> SpanId {
        if self.spans.len() as u32 >= TOKEN_SPAN - 2 {
            return SpanId { id: 0 };
        }
        self.spans.push(span);
        SpanId { id: (self.spans.len() as u32 + 1) | self.span_tag }
    }

    #[inline(always)]
    fn span(&self, id: SpanId) -> Option<Span> {
        let index = slot_index(id.id & !TOKEN_SPAN, self.span_tag)?;
        if id.id & TOKEN_SPAN != 0 {
            return match self.tokens.get(index) {
                Some(token) => Some(token.span()),
                None => None,
            };
        }
        if index == 0 {
            return Some(self.call_site);
        }
        // `index` is at least 1 here, or `usize::MAX` for a handle 0.
        match self.spans.get(index - 1) {
            Some(span) => Some(*span),
            None => None,
        }
    }

    #[inline(always)]
    fn new_tree(&mut self, token: TokenTree) -> TreeId {
        TreeId { id: self.trees.insert(Tree { token, text: None }) }
    }

    #[inline(always)]
    fn new_stream(&mut self, stream: TokenStream) -> StreamId {
        StreamId { id: self.streams.insert(Stream { base: Some(stream), pending: Vec::new() }) }
    }

    /// The token named by `id`, if this invocation read it.
    #[inline(always)]
    fn token(&self, id: u32) -> Option<&TokenTree> {
        self.tokens.get(slot_index(id, self.span_tag)?)
    }

    #[cold]
    fn bad_token(&mut self, callback: &str, id: u32) {
        let problem = match slot_index(id, self.span_tag) {
            None => format!("token {} is from another invocation", id),
            Some(_) => format!("invalid token {}", id),
        };
        self.record(callback, problem);
    }

    #[cold]
    fn record(&mut self, callback: &str, problem: String) {
        record(&mut self.fault, callback, problem);
    }

    /// The live tree `id`; or `None`, with the fault recorded.
    fn tree(&mut self, callback: &str, id: TreeId) -> Option<&mut Tree> {
        self.trees.get_or_record(id.id, callback, &mut self.fault)
    }

    /// The live stream `id`; or `None`, with the fault recorded.
    fn stream(&mut self, callback: &str, id: StreamId) -> Option<&mut Stream> {
        self.streams.get_or_record(id.id, callback, &mut self.fault)
    }

    /// Takes the live stream `id` out of its slot; or `None`, with the fault
    /// recorded.
    fn take_stream(&mut self, callback: &str, id: StreamId) -> Option<Stream> {
        self.streams.take_or_record(id.id, callback, &mut self.fault)
    }

    /// The punctuation `id`; or `None`, with the fault recorded, also when
    /// the tree is of another kind.
    fn punct(&mut self, callback: &str, id: TreeId) -> Option<&Punct> {
        match self.trees.get_or_record(id.id, callback, &mut self.fault) {
            Some(Tree { token: TokenTree::Punct(punct), .. }) => Some(punct),
            Some(_) => {
                wrong_kind(&mut self.fault, callback, "a punctuation", id);
                None
            }
            None => None,
        }
    }

    /// The group `id`, as `punct` does it.
    fn group(&mut self, callback: &str, id: TreeId) -> Option<&Group> {
        match self.trees.get_or_record(id.id, callback, &mut self.fault) {
            Some(Tree { token: TokenTree::Group(group), .. }) => Some(group),
            Some(_) => {
                wrong_kind(&mut self.fault, callback, "a group", id);
                None
            }
            None => None,
        }
    }

    #[cold]
    fn bad_span(&mut self, callback: &str, id: SpanId) {
        let problem = match slot_index(id.id, self.span_tag) {
            None => format!("span handle {} is from another invocation", id.id),
            Some(_) => format!("invalid span handle {}", id.id),
        };
        self.record(callback, problem);
    }
}

#[cold]
fn wrong_kind(fault: &mut Option<String>, callback: &str, expected: &str, id: TreeId) {
    record(fault, callback, format!("tree handle {} is not {}", id.id, expected));
}

/// The tables of the running invocation.
///
/// # Safety
///
/// `ctx` must be the context of the host table `expand` passes to the core,
/// during that call, and no other reference to the tables may be live.
#[inline(always)]
unsafe fn tables<'a>(ctx: Ctx) -> &'a mut Tables {
    // SAFETY: `ctx` points at the live `Tables` of the running invocation, to
    // which the caller holds the only reference.
    unsafe { &mut *(ctx as *mut Tables) }
}

/// Runs `make`, which hands core-supplied text to the compiler; a panic
/// there is recorded as a fault of `callback` and gives `None`.
fn guarded<R>(t: &mut Tables, callback: &str, make: impl FnOnce() -> R) -> Option<R> {
    match panic::catch_unwind(AssertUnwindSafe(make)) {
        Ok(value) => Some(value),
        Err(payload) => {
            let message = match payload.downcast_ref::<&str>() {
                Some(message) => message.to_string(),
                None => match payload.downcast_ref::<String>() {
                    Some(message) => message.clone(),
                    None => "no message".to_string(),
                },
            };
            t.record(callback, format!("panicked: {}", message));
            None
        }
    }
}

/// Text the core passes in: borrowed for the call, and UTF-8.
///
/// # Safety
///
/// Unless `s.len` is 0 or `s.ptr` null, `s` must point at `s.len` readable
/// bytes that stay unchanged while the returned text is used.
unsafe fn text<'a>(t: &mut Tables, callback: &str, s: Str) -> Option<&'a str> {
    if s.len == 0 {
        return Some("");
    }
    if s.ptr.is_null() {
        t.record(callback, "null text".to_string());
        return None;
    }
    // SAFETY: the caller vouches for `s.len` bytes at `s.ptr`. (A raw slice
    // made and borrowed skips the checks `slice::from_raw_parts` makes in the
    // unoptimised builds proc macros get.)
    let bytes = unsafe { &*ptr::slice_from_raw_parts(s.ptr, s.len) };
    match str::from_utf8(bytes) {
        Ok(text) => Some(text),
        Err(_) => {
            t.record(callback, "text is not UTF-8".to_string());
            None
        }
    }
}

/// Whether `text` is an ASCII identifier or keyword, which `Ident::new`
/// takes for certain: letters, digits and `_`, not starting with a digit.
fn is_ascii_identifier(text: &str) -> bool {
    let bytes = text.as_bytes();
    let mut i = 0;
    while i < bytes.len() {
        let b = bytes[i];
        if !(b == b'_' || b.is_ascii_alphabetic() || (i > 0 && b.is_ascii_digit())) {
            return false;
        }
        i += 1;
    }
    i > 0
}

/// Whether `text` may be a non-raw identifier with non-ASCII letters, by a
/// looser rule than the compiler's: `Ident::new` decides, under a guard.
fn is_unicode_identifier(text: &str) -> bool {
    let mut chars = text.chars();
    match chars.next() {
        Some(first) if first == '_' || first.is_alphabetic() => {}
        _ => return false,
    }
    chars.all(|c| c == '_' || c.is_alphanumeric())
}

fn is_punct_char(ch: u32) -> bool {
    matches!(
        ch as u8,
        b'=' | b'<'
            | b'>'
            | b'!'
            | b'~'
            | b'+'
            | b'-'
            | b'*'
            | b'/'
            | b'%'
            | b'^'
            | b'&'
            | b'|'
            | b'@'
            | b'.'
            | b','
            | b';'
            | b':'
            | b'#'
            | b'$'
            | b'?'
            | b'\''
    ) && ch < 0x80
}

#[inline(always)]
fn kind_of(token: &TokenTree) -> u8 {
    match token {
        TokenTree::Group(_) => KIND_GROUP,
        TokenTree::Ident(_) => KIND_IDENT,
        TokenTree::Punct(_) => KIND_PUNCT,
        TokenTree::Literal(_) => KIND_LITERAL,
    }
}

// ---- The callbacks ---------------------------------------------------------

extern "C" fn call_site(ctx: Ctx) -> SpanId {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    unsafe { tables(ctx) }.call_site()
}

extern "C" fn tree_kind(ctx: Ctx, tree: TreeId) -> u8 {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    match t.tree("tree_kind", tree) {
        Some(slot) => kind_of(&slot.token),
        None => KIND_END,
    }
}

extern "C" fn tree_span(ctx: Ctx, tree: TreeId) -> SpanId {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    let span = match t.tree("tree_span", tree) {
        Some(slot) => slot.token.span(),
        None => return t.call_site(),
    };
    t.new_span(span)
}

extern "C" fn tree_set_span(ctx: Ctx, tree: TreeId, span: SpanId) {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    let span = match t.span(span) {
        Some(span) => span,
        None => return t.bad_span("tree_set_span", span),
    };
    if let Some(slot) = t.tree("tree_set_span", tree) {
        slot.token.set_span(span);
    }
}

extern "C" fn tree_clone(ctx: Ctx, tree: TreeId) -> TreeId {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    let token = match t.tree("tree_clone", tree) {
        Some(slot) => slot.token.clone(),
        None => return NO_TREE,
    };
    t.new_tree(token)
}

extern "C" fn tree_release(ctx: Ctx, tree: TreeId) {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    t.trees.take_or_record(tree.id, "tree_release", &mut t.fault);
}

extern "C" fn tree_text(ctx: Ctx, tree: TreeId) -> Str {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    let slot = match t.tree("tree_text", tree) {
        Some(slot) => slot,
        None => return Str { ptr: ptr::null(), len: 0 },
    };
    if slot.text.is_none() {
        slot.text = match &slot.token {
            TokenTree::Ident(ident) => Some(ident.to_string()),
            TokenTree::Literal(literal) => Some(literal.to_string()),
            _ => None,
        };
    }
    match &slot.text {
        Some(text) => Str { ptr: text.as_ptr(), len: text.len() },
        None => {
            wrong_kind(&mut t.fault, "tree_text", "an identifier or a literal", tree);
            Str { ptr: ptr::null(), len: 0 }
        }
    }
}

extern "C" fn ident_new(ctx: Ctx, name: Str, span: SpanId) -> TreeId {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    // SAFETY: a `tg_str` the core passes is borrowed for the call (toolgate.h).
    let name = match unsafe { text(t, "ident_new", name) } {
        Some(name) => name,
        None => return NO_TREE,
    };
    let span = match t.span(span) {
        Some(span) => span,
        None => {
            t.bad_span("ident_new", span);
            return NO_TREE;
        }
    };
    let ident = if is_ascii_identifier(name) {
        Ident::new(name, span)
    } else if is_unicode_identifier(name) {
        match guarded(t, "ident_new", || Ident::new(name, span)) {
            Some(ident) => ident,
            None => return NO_TREE,
        }
    } else {
        t.record("ident_new", format!("`{}` is not an identifier", name));
        return NO_TREE;
    };
    t.new_tree(TokenTree::Ident(ident))
}

extern "C" fn punct_new(ctx: Ctx, ch: u32, spacing: u8) -> TreeId {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    if !is_punct_char(ch) {
        t.record("punct_new", format!("U+{:04X} is not a punctuation character", ch));
        return NO_TREE;
    }
    let spacing = match spacing {
        SPACING_ALONE => Spacing::Alone,
        SPACING_JOINT => Spacing::Joint,
        other => {
            t.record("punct_new", format!("invalid spacing {}", other));
            return NO_TREE;
        }
    };
    t.new_tree(TokenTree::Punct(Punct::new(ch as u8 as char, spacing)))
}

extern "C" fn punct_char(ctx: Ctx, tree: TreeId) -> u32 {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    match t.punct("punct_char", tree) {
        Some(punct) => punct.as_char() as u32,
        None => 0,
    }
}

extern "C" fn punct_spacing(ctx: Ctx, tree: TreeId) -> u8 {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    match t.punct("punct_spacing", tree) {
        Some(punct) => spacing_code(punct.spacing()),
        None => SPACING_ALONE,
    }
}

extern "C" fn literal_string(ctx: Ctx, value: Str) -> TreeId {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    // SAFETY: a `tg_str` the core passes is borrowed for the call (toolgate.h).
    let value = match unsafe { text(t, "literal_string", value) } {
        Some(value) => value,
        None => return NO_TREE,
    };
    t.new_tree(TokenTree::Literal(Literal::string(value)))
}

extern "C" fn group_new(ctx: Ctx, delimiter: u8, stream: StreamId) -> TreeId {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    let delimiter = match delimiter {
        PARENTHESIS => Delimiter::Parenthesis,
        BRACE => Delimiter::Brace,
        BRACKET => Delimiter::Bracket,
        NONE => Delimiter::None,
        other => {
            t.record("group_new", format!("invalid delimiter {}", other));
            return NO_TREE;
        }
    };
    let stream = match t.take_stream("group_new", stream) {
        Some(stream) => stream.into_stream(),
        None => return NO_TREE,
    };
    t.new_tree(TokenTree::Group(Group::new(delimiter, stream)))
}

extern "C" fn group_delimiter(ctx: Ctx, tree: TreeId) -> u8 {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    match t.group("group_delimiter", tree) {
        Some(group) => delimiter_code(group.delimiter()),
        None => PARENTHESIS,
    }
}

extern "C" fn group_stream(ctx: Ctx, tree: TreeId) -> StreamId {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    let stream = match t.group("group_stream", tree) {
        Some(group) => group.stream(),
        None => return NO_STREAM,
    };
    t.new_stream(stream)
}

extern "C" fn stream_new(ctx: Ctx) -> StreamId {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    StreamId { id: t.streams.insert(Stream { base: None, pending: Vec::new() }) }
}

extern "C" fn stream_is_empty(ctx: Ctx, stream: StreamId) -> u8 {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    match t.stream("stream_is_empty", stream) {
        Some(s) => {
            let empty = s.pending.is_empty()
                && match &s.base {
                    Some(base) => base.is_empty(),
                    None => true,
                };
            empty as u8
        }
        None => 1,
    }
}

extern "C" fn stream_push(ctx: Ctx, stream: StreamId, tree: TreeId) {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    // The tree is consumed only when the stream is there to take it.
    if t.stream("stream_push", stream).is_none() {
        return;
    }
    let token = match t.trees.take_or_record(tree.id, "stream_push", &mut t.fault) {
        Some(tree) => tree.token,
        None => return,
    };
    if let Some(s) = t.streams.get(stream.id) {
        s.pending.push(token);
    }
}

extern "C" fn stream_extend(ctx: Ctx, stream: StreamId, tail: StreamId) {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    if stream.id == tail.id {
        return t.record("stream_extend", format!("stream handle {} extended with itself", stream.id));
    }
    if t.stream("stream_extend", stream).is_none() {
        return;
    }
    let tail = match t.take_stream("stream_extend", tail) {
        Some(tail) => tail,
        None => return,
    };
    let s = match t.streams.get(stream.id) {
        Some(s) => s,
        None => return,
    };
    if s.base.is_none() && s.pending.is_empty() {
        // Nothing to append to yet: the tail becomes the stream.
        *s = tail;
        return;
    }
    s.flush();
    let tail = tail.into_stream();
    match &mut s.base {
        Some(base) => base.extend(std::iter::once(tail)),
        None => s.base = Some(tail),
    }
}

extern "C" fn stream_clone(ctx: Ctx, stream: StreamId) -> StreamId {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    let copy = match t.stream("stream_clone", stream) {
        Some(s) => {
            s.flush();
            match &s.base {
                Some(base) => base.clone(),
                None => TokenStream::new(),
            }
        }
        None => return NO_STREAM,
    };
    t.new_stream(copy)
}

extern "C" fn stream_release(ctx: Ctx, stream: StreamId) {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    t.take_stream("stream_release", stream);
}

extern "C" fn iter_new(ctx: Ctx, stream: StreamId) -> IterId {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    let iter = match t.take_stream("iter_new", stream) {
        Some(Stream { base: None, pending, .. }) => Iter::Pushed(pending.into_iter()),
        Some(s) => Iter::Compiler(s.into_stream().into_iter()),
        None => return IterId { id: 0 },
    };
    IterId { id: t.iters.insert(iter) }
}

extern "C" fn iter_next(ctx: Ctx, iter: IterId, out: *mut TreeId) -> u8 {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    if out.is_null() {
        t.record("iter_next", "null output pointer".to_string());
        return KIND_END;
    }
    let next = match t.iters.get_or_record(iter.id, "iter_next", &mut t.fault) {
        Some(Iter::Compiler(iter)) => iter.next(),
        Some(Iter::Pushed(iter)) => iter.next(),
        None => return KIND_END,
    };
    match next {
        None => KIND_END,
        Some(token) => {
            let kind = kind_of(&token);
            let id = t.new_tree(token);
            // SAFETY: `out`, checked non-null, points at the caller's tree handle.
            unsafe { out.write(id) };
            kind
        }
    }
}

extern "C" fn iter_release(ctx: Ctx, iter: IterId) {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    t.iters.take_or_record(iter.id, "iter_release", &mut t.fault);
}

extern "C" fn stream_parse(ctx: Ctx, source: Str) -> StreamId {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    // SAFETY: a `tg_str` the core passes is borrowed for the call (toolgate.h).
    let source = match unsafe { text(t, "stream_parse", source) } {
        Some(source) => source,
        None => return NO_STREAM,
    };
    // The core passes fixed, well-formed source; the compiler reports text it
    // cannot read as an error, not a panic.
    match source.parse::<TokenStream>() {
        Ok(stream) => t.new_stream(stream),
        Err(_) => {
            t.record("stream_parse", format!("cannot read `{}` as tokens", source));
            NO_STREAM
        }
    }
}

/// Room for the token records and texts of an invocation's reads, enough for
/// a typical invocation's, which then allocate nothing.
const ROOM_RECORDS: usize = 48;
const ROOM_TEXT: usize = 512;

/// The inline room of one invocation, on `expand`'s stack. The core keeps
/// pointers into it, so it is reached only through the one raw pointer the
/// tables hold and whatever is derived from it, never through a reference.
struct ReadRoom {
    records: [MaybeUninit<Token>; ROOM_RECORDS],
    records_used: usize,
    texts: [MaybeUninit<u8>; ROOM_TEXT],
    texts_used: usize,
}

impl ReadRoom {
    /// Makes `room` empty; its records and texts stay uninitialised.
    fn clear(room: &mut MaybeUninit<ReadRoom>) -> *mut ReadRoom {
        let room = room.as_mut_ptr();
        // SAFETY: `room` points at a `ReadRoom`'s worth of writable memory.
        unsafe {
            ptr::addr_of_mut!((*room).records_used).write(0);
            ptr::addr_of_mut!((*room).texts_used).write(0);
        }
        room
    }
}

/// Takes the texts of one read: into the room while it lasts, then into a
/// buffer of the read's own, where the rest of the read's texts go too.
struct TextSink {
    room: *mut ReadRoom,
    /// Where the text being written starts in the room.
    start: usize,
    spill: Option<String>,
}

impl std::fmt::Write for TextSink {
    fn write_str(&mut self, piece: &str) -> std::fmt::Result {
        if let Some(spill) = &mut self.spill {
            spill.push_str(piece);
            return Ok(());
        }
        let room = self.room;
        // SAFETY: `room` is the invocation's live room, reached only through
        // this pointer (`ReadRoom`); bytes at and past `texts_used` are free,
        // those before it hold whole pieces of `str` and never change.
        unsafe {
            let texts = ptr::addr_of_mut!((*room).texts) as *mut u8;
            let used = (*room).texts_used;
            if piece.len() <= ROOM_TEXT - used {
                memcpy(texts.wrapping_add(used) as *mut c_void, piece.as_ptr() as *const c_void, piece.len());
                (*room).texts_used = used + piece.len();
                return Ok(());
            }
            // Out of room: the text so far moves to the read's own buffer.
            let written = slice::from_raw_parts(texts.add(self.start), used - self.start);
            let mut spill = String::with_capacity(256 + written.len() + piece.len());
            spill.push_str(str::from_utf8_unchecked(written));
            spill.push_str(piece);
            (*room).texts_used = self.start;
            self.spill = Some(spill);
        }
        Ok(())
    }
}

extern "C" {
    /// The C library's, which the core links too. Called directly, it copies
    /// a token's text for a fraction of what `ptr::copy_nonoverlapping` costs
    /// with the checks it makes in the unoptimised builds proc macros get.
    fn memcpy(to: *mut c_void, from: *const c_void, len: usize) -> *mut c_void;
}

impl TextSink {
    /// Writes the `Display` text of `value`; returns where it lies: in the
    /// room, or (a null pointer) in the spill, after the spilled texts before it.
    fn text(&mut self, value: &dyn std::fmt::Display) -> Str {
        let spilled = match &self.spill {
            Some(spill) => spill.len(),
            None => 0,
        };
        // SAFETY: as in `write_str`.
        self.start = unsafe { (*self.room).texts_used };
        // Writing here cannot fail.
        let _ = std::fmt::write(self, format_args!("{}", value));
        match &self.spill {
            // SAFETY: as in `write_str`; `start` is within the room's texts.
            None => unsafe {
                let texts = ptr::addr_of_mut!((*self.room).texts) as *const u8;
                Str { ptr: texts.add(self.start), len: (*self.room).texts_used - self.start }
            },
            Some(spill) => Str { ptr: ptr::null(), len: spill.len() - spilled },
        }
    }
}

/// A buffer of `capacity` records of the read under way, which has written
/// `read` records at `records`, in the room or in the buffer it made last;
/// returns where the records now are. The records are handed out only once
/// the read ends, so they may move until then.
#[cold]
fn more_records(
    spilled: &mut Vec<(Vec<Token>, String)>,
    records: *mut Token,
    read: usize,
    in_room: bool,
    capacity: usize,
) -> *mut Token {
    let mut bigger: Vec<Token> = Vec::with_capacity(capacity);
    // SAFETY: `read` records were written at `records`, and `bigger` has
    // room for more than `read`.
    unsafe { ptr::copy_nonoverlapping(records, bigger.as_mut_ptr(), read) };
    if !in_room {
        // The read's last buffer, now copied.
        spilled.pop();
    }
    let moved = bigger.as_mut_ptr();
    spilled.push((bigger, String::new()));
    moved
}

/// Reads the top-level trees of `stream` into an array of token records and
/// their texts, in the room where they fit and in buffers of the read's own
/// where not; stores the array in `*out` and returns its length. The trees
/// are kept for `token_tree` and `group_read`.
fn read_tokens(t: &mut Tables, callback: &str, stream: TokenStream, out: *mut *const Token) -> usize {
    if out.is_null() {
        t.record(callback, "null output pointer".to_string());
        return 0;
    }
    let trees = stream.into_iter();
    // The compiler hands the trees over all at once: their number is known.
    let count = trees.size_hint().0;
    if (t.tokens.len() + count) as u32 >= TOKEN_SPAN - 1 {
        t.record(callback, "too many tokens read".to_string());
        return 0;
    }
    let room = t.room;
    // SAFETY: `room` is the invocation's live room (`ReadRoom`); the records
    // from `records_used` on are free.
    let used = unsafe { (*room).records_used };
    let mut capacity = count;
    let mut in_room = count <= ROOM_RECORDS - used;
    let mut records: *mut Token = if in_room {
        // SAFETY: as above; `used + count` records fit.
        unsafe {
            (*room).records_used = used + count;
            (ptr::addr_of_mut!((*room).records) as *mut Token).wrapping_add(used)
        }
    } else {
        // A buffer of the read's own, written through its spare capacity
        // (`Token` needs no drop, so its length stays 0); moving the vector
        // into the tables keeps its heap buffer where it is.
        let mut own: Vec<Token> = Vec::with_capacity(count);
        let records = own.as_mut_ptr();
        t.spilled.push((own, String::new()));
        records
    };
    let mut sink = TextSink { room, start: 0, spill: None };
    let mut id = t.tokens.len() as u32;
    let mut read = 0;
    for tree in trees {
        if read == capacity {
            // More trees than the compiler announced: older compilers (1.63)
            // hand them over one at a time and announce none.
            if (t.tokens.len() + 2 * read + 8) as u32 >= TOKEN_SPAN - 1 {
                t.record(callback, "too many tokens read".to_string());
                break;
            }
            capacity = 2 * read + 8;
            records = more_records(&mut t.spilled, records, read, in_room, capacity);
            in_room = false;
        }
        id += 1;
        let mut token = Token {
            text: Str { ptr: ptr::null(), len: 0 },
            span: SpanId { id: id | t.span_tag | TOKEN_SPAN },
            id: id | t.span_tag,
            ch: 0,
            kind: KIND_GROUP,
            delimiter: 0,
            spacing: 0,
        };
        match &tree {
            TokenTree::Group(group) => token.delimiter = delimiter_code(group.delimiter()),
            TokenTree::Ident(ident) => {
                token.kind = KIND_IDENT;
                token.text = sink.text(ident);
            }
            TokenTree::Punct(punct) => {
                token.kind = KIND_PUNCT;
                token.ch = punct.as_char() as u32;
                token.spacing = spacing_code(punct.spacing());
            }
            TokenTree::Literal(literal) => {
                token.kind = KIND_LITERAL;
                token.text = sink.text(literal);
            }
        }
        t.tokens.push(tree);
        // SAFETY: `read` < `capacity`, the records set aside for this read;
        // `Token` is `Copy`, so nothing is dropped in the uninitialised slot.
        unsafe { *records.wrapping_add(read) = token };
        read += 1;
    }
    if let Some(spill) = sink.spill {
        // The spilled texts lie in `spill` one after another in token order;
        // their pointers are set now that it has stopped growing.
        let mut start = 0;
        for i in 0..read {
            // SAFETY: record `i` was written above.
            let token = unsafe { &mut *records.wrapping_add(i) };
            if token.text.len > 0 && token.text.ptr.is_null() {
                token.text.ptr = spill[start..].as_ptr();
                start += token.text.len;
            }
        }
        t.spilled.push((Vec::new(), spill));
    }
    // SAFETY: `out`, checked non-null, points at the caller's array pointer.
    unsafe { out.write(records) };
    read
}

fn spacing_code(spacing: Spacing) -> u8 {
    match spacing {
        Spacing::Joint => SPACING_JOINT,
        _ => SPACING_ALONE,
    }
}

fn delimiter_code(delimiter: Delimiter) -> u8 {
    match delimiter {
        Delimiter::Parenthesis => PARENTHESIS,
        Delimiter::Brace => BRACE,
        Delimiter::Bracket => BRACKET,
        Delimiter::None => NONE,
    }
}

extern "C" fn stream_read(ctx: Ctx, stream: StreamId, out: *mut *const Token) -> usize {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    let stream = match t.take_stream("stream_read", stream) {
        Some(stream) => stream.into_stream(),
        None => return 0,
    };
    read_tokens(t, "stream_read", stream, out)
}

extern "C" fn group_read(ctx: Ctx, group: u32, out: *mut *const Token) -> usize {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    let stream = match t.token(group) {
        Some(TokenTree::Group(group)) => group.stream(),
        Some(_) => {
            t.record("group_read", format!("token {} is not a group", group));
            return 0;
        }
        None => {
            t.bad_token("group_read", group);
            return 0;
        }
    };
    read_tokens(t, "group_read", stream, out)
}

extern "C" fn token_tree(ctx: Ctx, token: u32) -> TreeId {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    let tree = match t.token(token) {
        Some(tree) => tree.clone(),
        None => {
            t.bad_token("token_tree", token);
            return NO_TREE;
        }
    };
    t.new_tree(tree)
}

extern "C" fn span_path_root(ctx: Ctx, span: SpanId) -> SpanId {
    // SAFETY: `ctx` is `expand`'s, called back one call at a time.
    let t = unsafe { tables(ctx) };
    match t.span(span) {
        Some(located) => t.new_span(path_root(located)),
        None => {
            t.bad_span("span_path_root", span);
            t.call_site()
        }
    }
}

/// `span` for a `::` that starts an absolute path: as it is where the crate
/// being compiled is of edition 2018 or later, where `::core` names the crate
/// `core`; in a 2015 crate, `::` names the crate root there, so the token
/// resolves at the macro's own site (of edition 2021) instead. That costs the
/// message a note that it comes from a macro, so it is done only where needed.
fn path_root(span: Span) -> Span {
    if edition_2018_or_later() {
        span
    } else {
        span.resolved_at(Span::mixed_site())
    }
}

/// Whether the compiler was told an edition of 2018 or later for the crate it
/// compiles (cargo always passes `--edition`; the compiler's default is 2015).
fn edition_2018_or_later() -> bool {
    let mut after_flag = false;
    for arg in std::env::args_os() {
        let arg = arg.to_string_lossy();
        let value = if after_flag {
            Some(&arg[..])
        } else if let Some(value) = arg.strip_prefix("--edition=") {
            Some(value)
        } else {
            None
        };
        after_flag = arg == "--edition";
        if let Some(edition) = value {
            return edition != "2015";
        }
    }
    false
}

// ---- The entry -------------------------------------------------------------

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
    let host = Host {
        ctx: &mut tables as *mut Tables as Ctx,
        call_site,
        tree_kind,
        tree_span,
        tree_set_span,
        tree_clone,
        tree_release,
        tree_text,
        ident_new,
        punct_new,
        punct_char,
        punct_spacing,
        literal_string,
        group_new,
        group_delimiter,
        group_stream,
        stream_new,
        stream_is_empty,
        stream_push,
        stream_extend,
        stream_clone,
        stream_release,
        iter_new,
        iter_next,
        iter_release,
        stream_parse,
        stream_read,
        group_read,
        token_tree,
        span_path_root,
    };
    // SAFETY: `core.expand` is the core's entry (`Core::new`); `host` and
    // the tables it points at outlive the call; the core consumes `args` and `item`, reaches the tables only through `host`
    // while it runs, and returns a stream it owns.
    let output = unsafe { (core.expand)(index, args, item, &host) };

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
    let message = format!("toolgate: internal error: {}", problem);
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
        TokenTree::Group(Group::new(
            Delimiter::Brace,
            TokenStream::from(TokenTree::Literal(Literal::string(&message))),
        )),
    ];
    tokens.iter().cloned().collect()
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn handles_are_checked_against_release_and_invocation() {
        let (first, second) = (invocation_tag(), invocation_tag());
        let mut table: Table<u8> = Table::new("tree", first);
        let live = table.insert(1);
        let released = table.insert(2);
        assert_eq!(table.take(released), Some(2));

        assert_eq!(table.get(live).copied(), Some(1));
        assert_eq!(table.get(released), None);
        assert_eq!(table.get(0), None);
        assert!(table.problem(released).contains("used after it was released"));

        // Look-ups that record the fault name the callback and the reason.
        let mut fault = None;
        assert_eq!(table.get_or_record(live, "tree_kind", &mut fault).copied(), Some(1));
        assert!(fault.is_none());
        for (id, expected) in [
            (released, format!("tree_span: tree handle {} used after it was released", released)),
            (live + 5, format!("tree_span: invalid tree handle {}", live + 5)),
        ] {
            let mut fault = None;
            assert!(table.get_or_record(id, "tree_span", &mut fault).is_none());
            assert_eq!(fault.as_deref(), Some(&expected[..]));
            let mut fault = None;
            assert!(table.take_or_record(id, "tree_span", &mut fault).is_none());
            assert_eq!(fault.as_deref(), Some(&expected[..]));
        }
        // Only the first fault is kept.
        let mut fault = None;
        table.get_or_record(0, "first", &mut fault);
        table.get_or_record(0, "second", &mut fault);
        assert!(fault.unwrap().starts_with("first: "));

        // The same slot number minted by another invocation.
        let mut other: Table<u8> = Table::new("tree", second);
        let foreign = other.insert(3);
        if cfg!(debug_assertions) {
            assert_ne!(foreign, live);
            assert_eq!(table.get(foreign), None);
            assert!(table.problem(foreign).contains("from another invocation"));
            let mut fault = None;
            assert!(table.get_or_record(foreign, "tree_kind", &mut fault).is_none());
            assert_eq!(fault, Some(format!("tree_kind: tree handle {} is from another invocation", foreign)));
        }
    }
}
