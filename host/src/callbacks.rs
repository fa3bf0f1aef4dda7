//! The operations of the host table: an `extern "C"` callback each, made
//! by `callbacks!` from its body, which reaches the invocation's tables as
//! `t` and names its callback in faults as `CALLBACK`.

use crate::abi::{delimiter_code, spacing_code, Ctx, Host, IterId, SpanId, Str, StreamId, Token, TreeId};
use crate::abi::{BRACE, BRACKET, KIND_END, NONE, PARENTHESIS, SPACING_ALONE, SPACING_JOINT};
use crate::memory::FallibleText;
use crate::read::read_tokens;
use crate::site::path_root;
use crate::tables::{tables, wrong_kind, Iter, ReadToken, Stream, Tables, NO_STREAM, NO_TREE, PENDING_LIMIT};
use crate::validate::{guarded, is_ascii_identifier, is_punct_char, is_unicode_identifier, kind_of, text};
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::fmt::{self, Write};
use std::ptr;

/// Defines each callback as an `extern "C" fn` that takes the context first,
/// and `host_table`, the host table that lists them all.
macro_rules! callbacks {
    ($(fn $name:ident($t:ident $(, $arg:ident: $ty:ty)*) $(-> $ret:ty)? $body:block)*) => {
        $(
            extern "C" fn $name(ctx: Ctx $(, $arg: $ty)*) $(-> $ret)? {
                /// The callback's name, for the faults it records.
                #[allow(dead_code)]
                const CALLBACK: &str = stringify!($name);
                // SAFETY: the core calls the host table's operations only
                // with the table's own context, `expand`'s tables, and only
                // during `tg_expand`, one call at a time: the tables are live
                // and nothing else holds a reference to them.
                let $t: &mut Tables = unsafe { tables(ctx) };
                $body
            }
        )*

        /// The host table over the tables at `ctx`.
        pub fn host_table(ctx: Ctx) -> Host {
            Host { ctx, $($name),* }
        }

        // The host table is the context and one pointer per operation, in
        // the order of toolgate.h (tests/abi.rs compares the fields one by
        // one).
        const _: () = assert!(
            std::mem::size_of::<Host>() == (1 + [$(stringify!($name)),*].len()) * std::mem::size_of::<usize>(),
            "Host holds the context and one function pointer per operation"
        );
    };
}

callbacks! {
    fn call_site(t) -> SpanId {
        t.call_site()
    }

    fn tree_kind(t, tree: TreeId) -> u8 {
        match t.tree(CALLBACK, tree) {
            Some(slot) => kind_of(&slot.token),
            None => KIND_END,
        }
    }

    fn tree_span(t, tree: TreeId) -> SpanId {
        let span = match t.tree(CALLBACK, tree) {
            Some(slot) => slot.token.span(),
            None => return t.call_site(),
        };
        t.new_span(span)
    }

    fn tree_set_span(t, tree: TreeId, span: SpanId) {
        let span = match t.span(span) {
            Some(span) => span,
            None => return t.bad_span(CALLBACK, span),
        };
        if let Some(slot) = t.tree(CALLBACK, tree) {
            slot.token.set_span(span);
        }
    }

    fn tree_clone(t, tree: TreeId) -> TreeId {
        let token = match t.tree(CALLBACK, tree) {
            Some(slot) => slot.token.clone(),
            None => return NO_TREE,
        };
        t.new_tree(token)
    }

    fn tree_release(t, tree: TreeId) {
        t.trees.take_or_record(tree.id, CALLBACK, &mut t.fault);
    }

    fn tree_text(t, tree: TreeId) -> Str {
        let slot = match t.trees.get_or_record(tree.id, CALLBACK, &mut t.fault) {
            Some(slot) => slot,
            None => return Str { ptr: ptr::null(), len: 0 },
        };
        if slot.text.is_none() {
            let mut text = FallibleText { text: String::new(), memory: &mut t.memory };
            let written = match &slot.token {
                TokenTree::Ident(ident) => write!(text, "{}", ident),
                TokenTree::Literal(literal) => write!(text, "{}", literal),
                _ => Err(fmt::Error),
            };
            if written.is_ok() {
                slot.text = Some(text.text);
            } else if t.memory.exhausted {
                return Str { ptr: ptr::null(), len: 0 };
            }
        }
        match &slot.text {
            Some(text) => Str { ptr: text.as_ptr(), len: text.len() },
            None => {
                wrong_kind(&mut t.fault, CALLBACK, "an identifier or a literal", tree);
                Str { ptr: ptr::null(), len: 0 }
            }
        }
    }

    fn ident_new(t, name: Str, span: SpanId) -> TreeId {
        // SAFETY: a `tg_str` the core passes is borrowed for the call (toolgate.h).
        let name = match unsafe { text(t, CALLBACK, name) } {
            Some(name) => name,
            None => return NO_TREE,
        };
        let span = match t.span(span) {
            Some(span) => span,
            None => {
                t.bad_span(CALLBACK, span);
                return NO_TREE;
            }
        };
        let ident = if is_ascii_identifier(name) {
            Ident::new(name, span)
        } else if is_unicode_identifier(name) {
            match guarded(t, CALLBACK, || Ident::new(name, span)) {
                Some(ident) => ident,
                None => return NO_TREE,
            }
        } else {
            t.record(CALLBACK, format!("`{}` is not an identifier", name));
            return NO_TREE;
        };
        t.new_tree(TokenTree::Ident(ident))
    }

    fn punct_new(t, ch: u32, spacing: u8) -> TreeId {
        if !is_punct_char(ch) {
            t.record(CALLBACK, format!("U+{:04X} is not a punctuation character", ch));
            return NO_TREE;
        }
        let spacing = match spacing {
            SPACING_ALONE => Spacing::Alone,
            SPACING_JOINT => Spacing::Joint,
            other => {
                t.record(CALLBACK, format!("invalid spacing {}", other));
                return NO_TREE;
            }
        };
        t.new_tree(TokenTree::Punct(Punct::new(ch as u8 as char, spacing)))
    }

    fn punct_char(t, tree: TreeId) -> u32 {
        match t.punct(CALLBACK, tree) {
            Some(punct) => punct.as_char() as u32,
            None => 0,
        }
    }

    fn punct_spacing(t, tree: TreeId) -> u8 {
        match t.punct(CALLBACK, tree) {
            Some(punct) => spacing_code(punct.spacing()),
            None => SPACING_ALONE,
        }
    }

    fn literal_string(t, value: Str) -> TreeId {
        // SAFETY: a `tg_str` the core passes is borrowed for the call (toolgate.h).
        let value = match unsafe { text(t, CALLBACK, value) } {
            Some(value) => value,
            None => return NO_TREE,
        };
        t.new_tree(TokenTree::Literal(Literal::string(value)))
    }

    fn group_new(t, delimiter: u8, stream: StreamId) -> TreeId {
        let delimiter = match delimiter {
            PARENTHESIS => Delimiter::Parenthesis,
            BRACE => Delimiter::Brace,
            BRACKET => Delimiter::Bracket,
            NONE => Delimiter::None,
            other => {
                t.record(CALLBACK, format!("invalid delimiter {}", other));
                return NO_TREE;
            }
        };
        let stream = match t.take_stream(CALLBACK, stream) {
            Some(stream) => stream.into_stream(),
            None => return NO_TREE,
        };
        t.new_tree(TokenTree::Group(Group::new(delimiter, stream)))
    }

    fn group_delimiter(t, tree: TreeId) -> u8 {
        match t.group(CALLBACK, tree) {
            Some(group) => delimiter_code(group.delimiter()),
            None => PARENTHESIS,
        }
    }

    fn group_stream(t, tree: TreeId) -> StreamId {
        let stream = match t.group(CALLBACK, tree) {
            Some(group) => group.stream(),
            None => return NO_STREAM,
        };
        t.new_stream(stream)
    }

    fn stream_new(t) -> StreamId {
        StreamId { id: t.streams.insert(Stream { base: None, pending: Vec::new() }, &mut t.memory) }
    }

    fn stream_is_empty(t, stream: StreamId) -> u8 {
        match t.stream(CALLBACK, stream) {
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

    fn stream_push(t, stream: StreamId, tree: TreeId) {
        // The tree is consumed only when the stream is there to take it.
        if t.stream(CALLBACK, stream).is_none() {
            return;
        }
        let token = match t.trees.take_or_record(tree.id, CALLBACK, &mut t.fault) {
            Some(tree) => tree.token,
            None => return,
        };
        if let Some(s) = t.streams.get(stream.id) {
            if s.pending.len() >= PENDING_LIMIT {
                s.flush();
            }
            if t.memory.room_for_one(&mut s.pending) {
                s.pending.push(token);
            }
        }
    }

    fn stream_extend(t, stream: StreamId, tail: StreamId) {
        if stream.id == tail.id {
            return t.record(CALLBACK, format!("stream handle {} extended with itself", stream.id));
        }
        if t.stream(CALLBACK, stream).is_none() {
            return;
        }
        let tail = match t.take_stream(CALLBACK, tail) {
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

    fn stream_clone(t, stream: StreamId) -> StreamId {
        let copy = match t.stream(CALLBACK, stream) {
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

    fn stream_release(t, stream: StreamId) {
        t.take_stream(CALLBACK, stream);
    }

    fn iter_new(t, stream: StreamId) -> IterId {
        let iter = match t.take_stream(CALLBACK, stream) {
            Some(Stream { base: None, pending, .. }) => Iter::Pushed(pending.into_iter()),
            Some(s) => Iter::Compiler(s.into_stream().into_iter()),
            None => return IterId { id: 0 },
        };
        IterId { id: t.iters.insert(iter, &mut t.memory) }
    }

    fn iter_next(t, iter: IterId, out: *mut TreeId) -> u8 {
        if out.is_null() {
            t.record(CALLBACK, "null output pointer".to_string());
            return KIND_END;
        }
        let next = match t.iters.get_or_record(iter.id, CALLBACK, &mut t.fault) {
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

    fn iter_release(t, iter: IterId) {
        t.iters.take_or_record(iter.id, CALLBACK, &mut t.fault);
    }

    fn stream_parse(t, source: Str) -> StreamId {
        // SAFETY: a `tg_str` the core passes is borrowed for the call (toolgate.h).
        let source = match unsafe { text(t, CALLBACK, source) } {
            Some(source) => source,
            None => return NO_STREAM,
        };
        // `cfg!`'s answer is made directly: the same token, at the call site
        // as parsed tokens are, for a fraction of what the compiler's lexer
        // costs. (A byte pattern: no calls at opt-level 0.)
        if let b"true" | b"false" = source.as_bytes() {
            let ident = Ident::new(source, Span::call_site());
            return t.new_stream(TokenStream::from(TokenTree::Ident(ident)));
        }
        // The core passes fixed, well-formed source; the compiler reports text it
        // cannot read as an error, not a panic.
        match source.parse::<TokenStream>() {
            Ok(stream) => t.new_stream(stream),
            Err(_) => {
                t.record(CALLBACK, format!("cannot read `{}` as tokens", source));
                NO_STREAM
            }
        }
    }

    fn stream_read(t, stream: StreamId, out: *mut *const Token) -> usize {
        let stream = match t.take_stream(CALLBACK, stream) {
            Some(stream) => stream.into_stream(),
            None => return 0,
        };
        read_tokens(t, CALLBACK, stream, out)
    }

    fn group_read(t, group: u32, out: *mut *const Token) -> usize {
        let stream = match t.token(group) {
            Some(ReadToken::Tree(TokenTree::Group(group))) => group.stream(),
            Some(_) => {
                t.record(CALLBACK, format!("token {} is not a group", group));
                return 0;
            }
            None => {
                t.bad_token(CALLBACK, group);
                return 0;
            }
        };
        read_tokens(t, CALLBACK, stream, out)
    }

    fn token_tree(t, token: u32) -> TreeId {
        let tree = match t.token(token) {
            Some(ReadToken::Tree(tree)) => tree.clone(),
            Some(ReadToken::Punct(punct)) => TokenTree::Punct(punct.clone()),
            None => {
                t.bad_token(CALLBACK, token);
                return NO_TREE;
            }
        };
        t.new_tree(tree)
    }

    fn span_path_root(t, span: SpanId) -> SpanId {
        match t.span(span) {
            Some(located) => t.new_span(path_root(located)),
            None => {
                t.bad_span(CALLBACK, span);
                t.call_site()
            }
        }
    }

    fn span_mixed_site(t, span: SpanId) -> SpanId {
        match t.span(span) {
            Some(located) => t.new_span(located.resolved_at(Span::mixed_site())),
            None => {
                t.bad_span(CALLBACK, span);
                t.call_site()
            }
        }
    }
}
