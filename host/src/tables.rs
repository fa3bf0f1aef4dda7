//! One invocation's tables: the trees, streams, iterators and spans the
//! core holds handles of, the tokens its reads handed out, and the first
//! fault of the invocation.

use crate::abi::{Ctx, SpanId, StreamId, Token, TreeId};
use crate::buffer::Buffer;
use crate::handles::{invocation_tag, record, slot_index, Table, PUNCT_TOKEN, TOKEN_SPAN};
use crate::memory::Memory;
use crate::room::{ReadRoom, ROOM_STREAMS, ROOM_TREES};
use proc_macro::token_stream::IntoIter;
use proc_macro::{Group, Punct, Span, TokenStream, TokenTree};
use std::mem::ManuallyDrop;
use std::ptr;

pub(crate) struct Tree {
    pub(crate) token: TokenTree,
    /// The text handed out by `tree_text`, kept until the tree goes.
    pub(crate) text: Option<String>,
}

/// A stream under construction: trees pushed one at a time wait in
/// `pending` and join `base` in one step when the stream is next used whole,
/// or when `PENDING_LIMIT` of them wait. `base` is `None` for a stream made
/// empty by the core, so that one built from a few pushed trees alone is
/// iterated without a trip into the compiler.
pub(crate) struct Stream {
    pub(crate) base: Option<TokenStream>,
    pub(crate) pending: Vec<TokenTree>,
}

/// The most trees a stream keeps waiting: `proc_macro` copies the trees it
/// hands over into a buffer of its own, whose allocation would abort.
pub(crate) const PENDING_LIMIT: usize = 4096;

impl Stream {
    pub(crate) fn flush(&mut self) {
        if self.pending.is_empty() {
            return;
        }
        let pending = std::mem::take(&mut self.pending);
        match &mut self.base {
            Some(base) => base.extend(pending),
            None => self.base = Some(TokenStream::from_iter(pending)),
        }
    }

    pub(crate) fn into_stream(mut self) -> TokenStream {
        self.flush();
        match self.base {
            Some(base) => base,
            None => TokenStream::new(),
        }
    }
}

/// The buffers of a read that did not fit the room: its records, or its
/// texts, kept for the invocation. Held, never read here: the core reads
/// them through the pointers the read handed out.
#[allow(dead_code)]
pub(crate) enum Spilled {
    Records(Buffer<Token>),
    Texts(Buffer<u8>),
}

pub(crate) enum Iter {
    /// Over a stream the compiler holds.
    Compiler(IntoIter),
    /// Over trees pushed by the core, still on this side.
    Pushed(std::vec::IntoIter<TokenTree>),
}

pub(crate) struct Tables {
    /// Span 1; the spans made later are 2, 3, ... in `spans`.
    pub(crate) call_site: Span,
    pub(crate) spans: Vec<Span>,
    /// The invocation's tag, carried by span handles as by the others.
    pub(crate) span_tag: u32,
    pub(crate) trees: Table<Tree>,
    pub(crate) streams: Table<Stream>,
    pub(crate) iters: Table<Iter>,
    /// Every token but the punctuation handed out by `stream_read` and
    /// `group_read`, by token id, kept for the invocation and never dropped. A group holds a
    /// handle of the compiler's side of the bridge, whose handles live in a
    /// store of one expansion, freed whole when the expansion ends; dropping
    /// each group first would cost a request to the compiler per group.
    /// Identifiers and literals hold nothing to drop.
    pub(crate) tokens: Buffer<ManuallyDrop<TokenTree>>,
    /// The punctuation read, apart from `tokens`, in 8 bytes each instead
    /// of a tree's 20: half the tokens of most code.
    pub(crate) puncts: Buffer<Punct>,
    /// The room for the reads' records and texts, and the buffers of the
    /// reads that did not fit, all kept for the invocation.
    pub(crate) room: *mut ReadRoom,
    pub(crate) spilled: Vec<Spilled>,
    /// The first call the host could not answer, with the callback's name.
    pub(crate) fault: Option<String>,
    pub(crate) memory: Memory,
}

/// A token of the invocation's reads.
pub(crate) enum ReadToken<'a> {
    Tree(&'a TokenTree),
    Punct(&'a Punct),
}

pub(crate) const NO_TREE: TreeId = TreeId { id: 0 };
pub(crate) const NO_STREAM: StreamId = StreamId { id: 0 };

impl Tables {
    pub(crate) fn new(room: *mut ReadRoom) -> Tables {
        let tag = invocation_tag();
        Tables {
            call_site: Span::call_site(),
            // `cfg!` and the release attributes make no spans of their own.
            spans: Vec::new(),
            span_tag: tag,
            trees: Table::new("tree", tag),
            // SAFETY: the room's streams are lent to `streams` alone, and the
            // room outlives the tables (`ReadRoom`).
            streams: Table::over("stream", tag, unsafe {
                Buffer::lent(ptr::addr_of_mut!((*room).streams) as *mut Option<Stream>, ROOM_STREAMS)
            }),
            iters: Table::new("iterator", tag),
            // SAFETY: the room's trees are lent to `tokens` alone, and the
            // room outlives the tables (`ReadRoom`).
            tokens: unsafe {
                Buffer::lent(ptr::addr_of_mut!((*room).trees) as *mut ManuallyDrop<TokenTree>, ROOM_TREES)
            },
            // SAFETY: as for `tokens`.
            puncts: unsafe { Buffer::lent(ptr::addr_of_mut!((*room).puncts) as *mut Punct, ROOM_TREES) },
            room,
            spilled: Vec::new(),
            fault: None,
            memory: Memory::new(),
        }
    }

    /// The call-site span is span 1.
    #[inline(always)]
    pub(crate) fn call_site(&self) -> SpanId {
        SpanId { id: 1 | self.span_tag }
    }

    #[inline(always)]
    pub(crate) fn new_span(&mut self, span: Span) -> SpanId {
        if self.spans.len() as u32 >= TOKEN_SPAN - 2 || !self.memory.room_for_one(&mut self.spans) {
            return SpanId { id: 0 };
        }
        self.spans.push(span);
        SpanId { id: (self.spans.len() as u32 + 1) | self.span_tag }
    }

    #[inline(always)]
    // Plain matches: at opt-level 0, `Option::map` and its closure are two
    // calls more on every span look-up.
    #[allow(clippy::manual_map)]
    pub(crate) fn span(&self, id: SpanId) -> Option<Span> {
        if id.id & TOKEN_SPAN != 0 {
            return match self.token(id.id) {
                Some(ReadToken::Tree(token)) => Some(token.span()),
                Some(ReadToken::Punct(punct)) => Some(punct.span()),
                None => None,
            };
        }
        let index = slot_index(id.id, self.span_tag)?;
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
    pub(crate) fn new_tree(&mut self, token: TokenTree) -> TreeId {
        TreeId { id: self.trees.insert(Tree { token, text: None }, &mut self.memory) }
    }

    #[inline(always)]
    pub(crate) fn new_stream(&mut self, stream: TokenStream) -> StreamId {
        StreamId { id: self.streams.insert(Stream { base: Some(stream), pending: Vec::new() }, &mut self.memory) }
    }

    /// The token named by `id` (which is its span handle too), if this
    /// invocation read it.
    #[inline(always)]
    // A plain match, as in `span`.
    #[allow(clippy::manual_map)]
    pub(crate) fn token(&self, id: u32) -> Option<ReadToken<'_>> {
        if id & TOKEN_SPAN == 0 {
            return None;
        }
        let index = slot_index(id & !(TOKEN_SPAN | PUNCT_TOKEN), self.span_tag)?;
        if id & PUNCT_TOKEN != 0 {
            return match self.puncts.get(index) {
                Some(punct) => Some(ReadToken::Punct(punct)),
                None => None,
            };
        }
        match self.tokens.get(index) {
            Some(token) => Some(ReadToken::Tree(token)),
            None => None,
        }
    }

    #[cold]
    pub(crate) fn bad_token(&mut self, callback: &str, id: u32) {
        let problem = match slot_index(id, self.span_tag) {
            None => format!("token {} is from another invocation", id),
            Some(_) => format!("invalid token {}", id),
        };
        self.record(callback, problem);
    }

    #[cold]
    pub(crate) fn record(&mut self, callback: &str, problem: String) {
        record(&mut self.fault, callback, problem);
    }

    /// The live tree `id`; or `None`, with the fault recorded.
    pub(crate) fn tree(&mut self, callback: &str, id: TreeId) -> Option<&mut Tree> {
        self.trees.get_or_record(id.id, callback, &mut self.fault)
    }

    /// The live stream `id`; or `None`, with the fault recorded.
    pub(crate) fn stream(&mut self, callback: &str, id: StreamId) -> Option<&mut Stream> {
        self.streams.get_or_record(id.id, callback, &mut self.fault)
    }

    /// Takes the live stream `id` out of its slot; or `None`, with the fault
    /// recorded.
    pub(crate) fn take_stream(&mut self, callback: &str, id: StreamId) -> Option<Stream> {
        self.streams.take_or_record(id.id, callback, &mut self.fault)
    }

    /// The punctuation `id`; or `None`, with the fault recorded, also when
    /// the tree is of another kind.
    pub(crate) fn punct(&mut self, callback: &str, id: TreeId) -> Option<&Punct> {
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
    pub(crate) fn group(&mut self, callback: &str, id: TreeId) -> Option<&Group> {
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
    pub(crate) fn bad_span(&mut self, callback: &str, id: SpanId) {
        let problem = match slot_index(id.id, self.span_tag) {
            None => format!("span handle {} is from another invocation", id.id),
            Some(_) => format!("invalid span handle {}", id.id),
        };
        self.record(callback, problem);
    }
}

#[cold]
pub(crate) fn wrong_kind(fault: &mut Option<String>, callback: &str, expected: &str, id: TreeId) {
    record(fault, callback, format!("tree handle {} is not {}", id.id, expected));
}

/// The tables of the running invocation.
///
/// # Safety
///
/// `ctx` must be the context of the host table `expand` passes to the core,
/// during that call, and no other reference to the tables may be live.
#[inline(always)]
pub(crate) unsafe fn tables<'a>(ctx: Ctx) -> &'a mut Tables {
    // SAFETY: `ctx` points at the live `Tables` of the running invocation, to
    // which the caller holds the only reference.
    unsafe { &mut *(ctx as *mut Tables) }
}
