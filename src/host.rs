//! The host the C++ core runs on inside the compiler: the token operations of
//! `core/include/toolgate/toolgate.h`, answered with `proc_macro` values.
//!
//! Each invocation gets its own tables of trees, streams, iterators and spans;
//! a handle is an index into one of them plus one (0 is never valid), and a
//! slot is not reused within the invocation, so a released handle stays dead.
//! Groups are handed to the core whole (the core opens them through
//! `group_stream`), and streams are moved or appended, never copied token by
//! token.
//!
//! Nothing may unwind into the core. Every callback checks its handles and
//! arguments, and runs inside `catch_unwind` as a last line of defence: a call
//! the host cannot answer records the fault and returns a harmless value, and
//! the invocation's output then becomes a `compile_error!` naming the fault.

use proc_macro::token_stream::IntoIter;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::any::Any;
use std::os::raw::c_void;
use std::panic::{self, AssertUnwindSafe};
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
struct StreamId {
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

const KIND_GROUP: u8 = 0;
const KIND_IDENT: u8 = 1;
const KIND_PUNCT: u8 = 2;
const KIND_LITERAL: u8 = 3;
const KIND_END: u8 = 4;

const DELIMITERS: [(u8, Delimiter); 4] = [
    (0, Delimiter::Parenthesis),
    (1, Delimiter::Brace),
    (2, Delimiter::Bracket),
    (3, Delimiter::None),
];

const SPACING_ALONE: u8 = 0;
const SPACING_JOINT: u8 = 1;

/// Kind codes of the macro table.
pub const ATTRIBUTE_MACRO: u8 = 1;
pub const FUNCTION_MACRO: u8 = 2;

type Ctx = *mut c_void;

#[repr(C)]
struct Host {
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
}

/// One record of the core's macro table.
#[repr(C)]
pub struct MacroRecord {
    name: Str,
    pub kind: u8,
}

impl MacroRecord {
    pub fn name(&self) -> &'static str {
        // The table holds fixed ASCII names in static storage.
        let bytes = unsafe { slice::from_raw_parts(self.name.ptr, self.name.len) };
        str::from_utf8(bytes).unwrap_or("")
    }
}

extern "C" {
    static tg_macros: [MacroRecord; 0];
    static tg_macro_count: usize;
    fn tg_expand(index: usize, args: StreamId, item: StreamId, host: *const Host) -> StreamId;
}

/// The core's macro table, in registration order.
pub fn macros() -> &'static [MacroRecord] {
    unsafe { slice::from_raw_parts(ptr::addr_of!(tg_macros).cast::<MacroRecord>(), tg_macro_count) }
}

// ---- Per-invocation tables -------------------------------------------------

struct Tree {
    token: TokenTree,
    /// The text handed out by `tree_text`, kept until the tree goes.
    text: Option<String>,
}

/// A stream under construction: trees pushed one at a time wait in
/// `pending` and join `base` in one step when the stream is next used whole.
struct Stream {
    base: TokenStream,
    pending: Vec<TokenTree>,
}

impl Stream {
    fn new(base: TokenStream) -> Stream {
        Stream { base, pending: Vec::new() }
    }

    fn flush(&mut self) {
        if !self.pending.is_empty() {
            self.base.extend(self.pending.drain(..));
        }
    }

    fn into_stream(mut self) -> TokenStream {
        self.flush();
        self.base
    }
}

/// Handles of one kind: `Some` while live, `None` once released or consumed.
struct Table<T> {
    kind: &'static str,
    slots: Vec<Option<T>>,
}

impl<T> Table<T> {
    fn new(kind: &'static str) -> Table<T> {
        Table { kind, slots: Vec::new() }
    }

    fn insert(&mut self, value: T) -> u32 {
        self.slots.push(Some(value));
        self.slots.len() as u32
    }

    fn slot(&mut self, id: u32) -> Result<&mut Option<T>, String> {
        let kind = self.kind;
        match self.slots.get_mut((id as usize).wrapping_sub(1)) {
            Some(slot) if slot.is_some() => Ok(slot),
            Some(_) => Err(format!("{} handle {} used after it was released", kind, id)),
            None => Err(format!("invalid {} handle {}", kind, id)),
        }
    }

    fn get(&mut self, id: u32) -> Result<&mut T, String> {
        Ok(self.slot(id)?.as_mut().expect("slot checked live"))
    }

    fn take(&mut self, id: u32) -> Result<T, String> {
        Ok(self.slot(id)?.take().expect("slot checked live"))
    }
}

struct Tables {
    spans: Vec<Span>,
    trees: Table<Tree>,
    streams: Table<Stream>,
    iters: Table<IntoIter>,
    /// The first call the host could not answer, with the callback's name.
    fault: Option<String>,
}

/// The call-site span is span 1.
const CALL_SITE: SpanId = SpanId { id: 1 };

impl Tables {
    fn new() -> Tables {
        Tables {
            spans: vec![Span::call_site()],
            trees: Table::new("tree"),
            streams: Table::new("stream"),
            iters: Table::new("iterator"),
            fault: None,
        }
    }

    fn span(&self, id: SpanId) -> Result<Span, String> {
        match self.spans.get((id.id as usize).wrapping_sub(1)) {
            Some(span) => Ok(*span),
            None => Err(format!("invalid span handle {}", id.id)),
        }
    }

    fn new_span(&mut self, span: Span) -> SpanId {
        self.spans.push(span);
        SpanId { id: self.spans.len() as u32 }
    }

    fn new_tree(&mut self, token: TokenTree) -> TreeId {
        TreeId { id: self.trees.insert(Tree { token, text: None }) }
    }

    fn new_stream(&mut self, stream: TokenStream) -> StreamId {
        StreamId { id: self.streams.insert(Stream::new(stream)) }
    }

    fn tree(&mut self, id: TreeId) -> Result<&mut TokenTree, String> {
        Ok(&mut self.trees.get(id.id)?.token)
    }

    fn record(&mut self, callback: &str, problem: String) {
        if self.fault.is_none() {
            self.fault = Some(format!("{}: {}", callback, problem));
        }
    }
}

/// Runs one callback body on the invocation's tables. A body that fails, or
/// panics, records why and the callback returns `default`.
fn call<R>(ctx: Ctx, callback: &str, default: R, body: impl FnOnce(&mut Tables) -> Result<R, String>) -> R {
    // `ctx` is the `Tables` of the running invocation (see `expand`); the
    // core calls the host from that invocation's thread only, one call at a
    // time.
    let tables = unsafe { &mut *(ctx as *mut Tables) };
    let outcome = panic::catch_unwind(AssertUnwindSafe(|| body(&mut *tables)));
    match outcome {
        Ok(Ok(value)) => value,
        Ok(Err(problem)) => {
            tables.record(callback, problem);
            default
        }
        Err(payload) => {
            tables.record(callback, format!("panicked: {}", panic_message(&*payload)));
            default
        }
    }
}

fn panic_message(payload: &(dyn Any + Send)) -> &str {
    if let Some(message) = payload.downcast_ref::<&str>() {
        message
    } else if let Some(message) = payload.downcast_ref::<String>() {
        message
    } else {
        "no message"
    }
}

/// Text the core passes in: borrowed for the call, and UTF-8.
fn text<'a>(s: Str) -> Result<&'a str, String> {
    if s.len == 0 {
        return Ok("");
    }
    if s.ptr.is_null() {
        return Err("null text".to_string());
    }
    let bytes = unsafe { slice::from_raw_parts(s.ptr, s.len) };
    str::from_utf8(bytes).map_err(|_| "text is not UTF-8".to_string())
}

/// Whether `Ident::new` takes `text` (which it would otherwise refuse with a
/// panic): a plain identifier or keyword, not a raw one.
fn is_identifier(text: &str) -> bool {
    let mut chars = text.chars();
    match chars.next() {
        Some(first) if first == '_' || first.is_alphabetic() => {}
        _ => return false,
    }
    chars.all(|c| c == '_' || c.is_alphanumeric())
}

fn kind_of(token: &TokenTree) -> u8 {
    match token {
        TokenTree::Group(_) => KIND_GROUP,
        TokenTree::Ident(_) => KIND_IDENT,
        TokenTree::Punct(_) => KIND_PUNCT,
        TokenTree::Literal(_) => KIND_LITERAL,
    }
}

fn wrong_kind(expected: &str, id: TreeId) -> String {
    format!("tree handle {} is not {}", id.id, expected)
}

// ---- The callbacks ---------------------------------------------------------

extern "C" fn call_site(_ctx: Ctx) -> SpanId {
    CALL_SITE
}

extern "C" fn tree_kind(ctx: Ctx, tree: TreeId) -> u8 {
    call(ctx, "tree_kind", KIND_END, |t| Ok(kind_of(t.tree(tree)?)))
}

extern "C" fn tree_span(ctx: Ctx, tree: TreeId) -> SpanId {
    call(ctx, "tree_span", CALL_SITE, |t| {
        let span = t.tree(tree)?.span();
        Ok(t.new_span(span))
    })
}

extern "C" fn tree_set_span(ctx: Ctx, tree: TreeId, span: SpanId) {
    call(ctx, "tree_set_span", (), |t| {
        let span = t.span(span)?;
        t.tree(tree)?.set_span(span);
        Ok(())
    })
}

extern "C" fn tree_clone(ctx: Ctx, tree: TreeId) -> TreeId {
    call(ctx, "tree_clone", TreeId { id: 0 }, |t| {
        let token = t.tree(tree)?.clone();
        Ok(t.new_tree(token))
    })
}

extern "C" fn tree_release(ctx: Ctx, tree: TreeId) {
    call(ctx, "tree_release", (), |t| t.trees.take(tree.id).map(drop))
}

extern "C" fn tree_text(ctx: Ctx, tree: TreeId) -> Str {
    let empty = Str { ptr: ptr::null(), len: 0 };
    call(ctx, "tree_text", empty, |t| {
        let slot = t.trees.get(tree.id)?;
        if slot.text.is_none() {
            let text = match &slot.token {
                TokenTree::Ident(ident) => ident.to_string(),
                TokenTree::Literal(literal) => literal.to_string(),
                _ => return Err(wrong_kind("an identifier or a literal", tree)),
            };
            slot.text = Some(text);
        }
        let text = slot.text.as_ref().expect("text cached above");
        Ok(Str { ptr: text.as_ptr(), len: text.len() })
    })
}

extern "C" fn ident_new(ctx: Ctx, name: Str, span: SpanId) -> TreeId {
    call(ctx, "ident_new", TreeId { id: 0 }, |t| {
        let name = text(name)?;
        if !is_identifier(name) {
            return Err(format!("`{}` is not an identifier", name));
        }
        let ident = Ident::new(name, t.span(span)?);
        Ok(t.new_tree(TokenTree::Ident(ident)))
    })
}

extern "C" fn punct_new(ctx: Ctx, ch: u32, spacing: u8) -> TreeId {
    call(ctx, "punct_new", TreeId { id: 0 }, |t| {
        let ch = char::from_u32(ch)
            .filter(|c| "=<>!~+-*/%^&|@.,;:#$?'".contains(*c))
            .ok_or_else(|| format!("U+{:04X} is not a punctuation character", ch))?;
        let spacing = match spacing {
            SPACING_ALONE => Spacing::Alone,
            SPACING_JOINT => Spacing::Joint,
            other => return Err(format!("invalid spacing {}", other)),
        };
        Ok(t.new_tree(TokenTree::Punct(Punct::new(ch, spacing))))
    })
}

extern "C" fn punct_char(ctx: Ctx, tree: TreeId) -> u32 {
    call(ctx, "punct_char", 0, |t| match t.tree(tree)? {
        TokenTree::Punct(punct) => Ok(punct.as_char() as u32),
        _ => Err(wrong_kind("a punctuation", tree)),
    })
}

extern "C" fn punct_spacing(ctx: Ctx, tree: TreeId) -> u8 {
    call(ctx, "punct_spacing", SPACING_ALONE, |t| match t.tree(tree)? {
        TokenTree::Punct(punct) => Ok(match punct.spacing() {
            Spacing::Joint => SPACING_JOINT,
            _ => SPACING_ALONE,
        }),
        _ => Err(wrong_kind("a punctuation", tree)),
    })
}

extern "C" fn literal_string(ctx: Ctx, value: Str) -> TreeId {
    call(ctx, "literal_string", TreeId { id: 0 }, |t| {
        let literal = Literal::string(text(value)?);
        Ok(t.new_tree(TokenTree::Literal(literal)))
    })
}

extern "C" fn group_new(ctx: Ctx, delimiter: u8, stream: StreamId) -> TreeId {
    call(ctx, "group_new", TreeId { id: 0 }, |t| {
        let delimiter = DELIMITERS
            .iter()
            .find(|(code, _)| *code == delimiter)
            .map(|(_, delimiter)| *delimiter)
            .ok_or_else(|| format!("invalid delimiter {}", delimiter))?;
        let stream = t.streams.take(stream.id)?.into_stream();
        Ok(t.new_tree(TokenTree::Group(Group::new(delimiter, stream))))
    })
}

extern "C" fn group_delimiter(ctx: Ctx, tree: TreeId) -> u8 {
    call(ctx, "group_delimiter", DELIMITERS[0].0, |t| match t.tree(tree)? {
        TokenTree::Group(group) => {
            let delimiter = group.delimiter();
            Ok(DELIMITERS.iter().find(|(_, d)| *d == delimiter).map_or(DELIMITERS[0].0, |(code, _)| *code))
        }
        _ => Err(wrong_kind("a group", tree)),
    })
}

extern "C" fn group_stream(ctx: Ctx, tree: TreeId) -> StreamId {
    call(ctx, "group_stream", StreamId { id: 0 }, |t| match t.tree(tree)? {
        TokenTree::Group(group) => {
            let stream = group.stream();
            Ok(t.new_stream(stream))
        }
        _ => Err(wrong_kind("a group", tree)),
    })
}

extern "C" fn stream_new(ctx: Ctx) -> StreamId {
    call(ctx, "stream_new", StreamId { id: 0 }, |t| Ok(t.new_stream(TokenStream::new())))
}

extern "C" fn stream_is_empty(ctx: Ctx, stream: StreamId) -> u8 {
    call(ctx, "stream_is_empty", 1, |t| {
        let stream = t.streams.get(stream.id)?;
        Ok((stream.pending.is_empty() && stream.base.is_empty()) as u8)
    })
}

extern "C" fn stream_push(ctx: Ctx, stream: StreamId, tree: TreeId) {
    call(ctx, "stream_push", (), |t| {
        t.streams.get(stream.id)?;
        let token = t.trees.take(tree.id)?.token;
        t.streams.get(stream.id)?.pending.push(token);
        Ok(())
    })
}

extern "C" fn stream_extend(ctx: Ctx, stream: StreamId, tail: StreamId) {
    call(ctx, "stream_extend", (), |t| {
        if stream.id == tail.id {
            return Err(format!("stream handle {} extended with itself", stream.id));
        }
        t.streams.get(stream.id)?;
        let tail = t.streams.take(tail.id)?.into_stream();
        let stream = t.streams.get(stream.id)?;
        stream.flush();
        stream.base.extend(std::iter::once(tail));
        Ok(())
    })
}

extern "C" fn stream_clone(ctx: Ctx, stream: StreamId) -> StreamId {
    call(ctx, "stream_clone", StreamId { id: 0 }, |t| {
        let stream = t.streams.get(stream.id)?;
        stream.flush();
        let copy = stream.base.clone();
        Ok(t.new_stream(copy))
    })
}

extern "C" fn stream_release(ctx: Ctx, stream: StreamId) {
    call(ctx, "stream_release", (), |t| t.streams.take(stream.id).map(drop))
}

extern "C" fn iter_new(ctx: Ctx, stream: StreamId) -> IterId {
    call(ctx, "iter_new", IterId { id: 0 }, |t| {
        let iter = t.streams.take(stream.id)?.into_stream().into_iter();
        Ok(IterId { id: t.iters.insert(iter) })
    })
}

extern "C" fn iter_next(ctx: Ctx, iter: IterId, out: *mut TreeId) -> u8 {
    call(ctx, "iter_next", KIND_END, |t| {
        if out.is_null() {
            return Err("null output pointer".to_string());
        }
        match t.iters.get(iter.id)?.next() {
            None => Ok(KIND_END),
            Some(token) => {
                let kind = kind_of(&token);
                let id = t.new_tree(token);
                // `out` points at the caller's tree handle.
                unsafe { out.write(id) };
                Ok(kind)
            }
        }
    })
}

extern "C" fn iter_release(ctx: Ctx, iter: IterId) {
    call(ctx, "iter_release", (), |t| t.iters.take(iter.id).map(drop))
}

// ---- The entry -------------------------------------------------------------

/// Runs the core's macro `name` on one invocation: `item` is `Some` for an
/// attribute macro and `None` for a function-like one.
pub fn expand(name: &str, args: TokenStream, item: Option<TokenStream>) -> TokenStream {
    let kind = if item.is_some() { ATTRIBUTE_MACRO } else { FUNCTION_MACRO };
    let index = match macros().iter().position(|record| record.name() == name && record.kind == kind) {
        Some(index) => index,
        None => return internal_error(&format!("the core has no macro `{}` of kind {}", name, kind)),
    };

    let mut tables = Tables::new();
    let args = tables.new_stream(args);
    let item = match item {
        Some(item) => tables.new_stream(item),
        None => StreamId { id: 0 },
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
    };
    // The core consumes `args` and `item`, reaches the tables only through
    // `host` while it runs, and returns a stream it owns.
    let output = unsafe { tg_expand(index, args, item, &host) };

    let output = tables.streams.take(output.id);
    match (tables.fault.take(), output) {
        (None, Ok(output)) => output.into_stream(),
        (Some(fault), _) => internal_error(&fault),
        (None, Err(problem)) => internal_error(&format!("output: {}", problem)),
    }
}

/// `compile_error! { "toolgate: internal error: ..." }` at the call site,
/// made without the core.
fn internal_error(problem: &str) -> TokenStream {
    let message = format!("toolgate: internal error: {}", problem);
    let tokens = [
        TokenTree::Ident(Ident::new("compile_error", Span::call_site())),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Group(Group::new(
            Delimiter::Brace,
            TokenStream::from(TokenTree::Literal(Literal::string(&message))),
        )),
    ];
    tokens.iter().cloned().collect()
}
