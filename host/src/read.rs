//! `stream_read` and `group_read`: a stream's top-level trees as an array
//! of token records, with their texts.

use crate::abi::{delimiter_code, spacing_code, SpanId, Str, Token};
use crate::abi::{KIND_GROUP, KIND_IDENT, KIND_LITERAL, KIND_PUNCT};
use crate::handles::{record, TOKEN_SPAN};
use crate::room::{more_records, TextSink, ROOM_RECORDS};
use crate::tables::Tables;
use proc_macro::{TokenStream, TokenTree};
use std::mem::ManuallyDrop;
use std::ptr;

/// The text of a token that has none.
const NO_TEXT: Str = Str { ptr: ptr::null(), len: 0 };

/// Reads the top-level trees of `stream` into an array of token records and
/// their texts, in the room where they fit and in buffers of the read's own
/// where not; stores the array in `*out` and returns its length. The trees
/// are kept for `token_tree` and `group_read`. When memory runs out, the
/// read stops where it is (the invocation is marked).
pub(crate) fn read_tokens(t: &mut Tables, callback: &str, stream: TokenStream, out: *mut *const Token) -> usize {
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
    // Room in `tokens` for every tree announced, so that none is pushed
    // with a check of its own.
    if count > t.tokens.capacity() - t.tokens.len() && !t.memory.reserve(&mut t.tokens, count) {
        return 0;
    }
    let room = t.room;
    // SAFETY: `room` is the invocation's live room (`ReadRoom`); the records
    // from `records_used` on are free.
    let used = unsafe { (*room).records_used };
    let mut capacity = count;
    let mut in_room = count <= ROOM_RECORDS - used;
    // The records go at `records`, where the storage holds `storage` of them
    // (the rest of the room's array, or a buffer's exact capacity).
    let (mut records, mut storage): (*mut Token, usize) = if in_room {
        // SAFETY: as above; `used + count` records fit.
        unsafe {
            (*room).records_used = used + count;
            ((ptr::addr_of_mut!((*room).records) as *mut Token).wrapping_add(used), ROOM_RECORDS - used)
        }
    } else {
        // A buffer of the read's own, written through its spare capacity
        // (`Token` needs no drop, so its length stays 0); moving the vector
        // into the tables keeps its heap buffer where it is.
        let mut own: Vec<Token> = Vec::new();
        if !t.memory.reserve_exact(&mut own, count) || !t.memory.room_for_one(&mut t.spilled) {
            return 0;
        }
        let records = (own.as_mut_ptr(), own.capacity());
        t.spilled.push((own, String::new()));
        records
    };
    let mut sink = TextSink::new(room, &mut t.memory);
    // The trees go into `tokens`' spare capacity, from `first` on, and join
    // it when the read ends (or before it grows).
    let first = t.tokens.len();
    let mut trees_at = t.tokens.as_mut_ptr().wrapping_add(first);
    let mut id = first as u32;
    let mut read = 0;
    for tree in trees {
        if read == capacity {
            // More trees than the compiler announced: older compilers (1.63)
            // hand them over one at a time and announce none.
            if (first + 2 * read + 8) as u32 >= TOKEN_SPAN - 1 {
                record(&mut t.fault, callback, "too many tokens read".to_string());
                break;
            }
            capacity = 2 * read + 8;
            (records, storage) = match more_records(&mut t.spilled, sink.memory, records, read, in_room, capacity) {
                Some(moved) => moved,
                None => break,
            };
            in_room = false;
            // SAFETY: the trees of this read so far are written.
            unsafe { t.tokens.set_len(first + read) };
            if !sink.memory.reserve(&mut t.tokens, capacity - read) {
                break;
            }
            trees_at = t.tokens.as_mut_ptr().wrapping_add(first);
        }
        // Checked in debug builds, in which the tests build the host: a
        // record that would pass its storage is a fault instead of a write,
        // so that an off-by-one in the bookkeeping above fails a test.
        if cfg!(debug_assertions) && read >= storage {
            record(&mut t.fault, callback, "a token record would pass its buffer".to_string());
            break;
        }
        id += 1;
        let span = SpanId { id: id | t.span_tag | TOKEN_SPAN };
        let token = match &tree {
            TokenTree::Group(group) => Token {
                text: NO_TEXT,
                span,
                id: id | t.span_tag,
                ch: 0,
                kind: KIND_GROUP,
                delimiter: delimiter_code(group.delimiter()),
                spacing: 0,
            },
            TokenTree::Ident(ident) => Token {
                text: sink.text(ident),
                span,
                id: id | t.span_tag,
                ch: 0,
                kind: KIND_IDENT,
                delimiter: 0,
                spacing: 0,
            },
            TokenTree::Punct(punct) => Token {
                text: NO_TEXT,
                span,
                id: id | t.span_tag,
                ch: punct.as_char() as u32,
                kind: KIND_PUNCT,
                delimiter: 0,
                spacing: spacing_code(punct.spacing()),
            },
            TokenTree::Literal(literal) => Token {
                text: sink.text(literal),
                span,
                id: id | t.span_tag,
                ch: 0,
                kind: KIND_LITERAL,
                delimiter: 0,
                spacing: 0,
            },
        };
        // SAFETY: `read` < `capacity`, the records set aside for this read;
        // `Token` is `Copy`, so nothing is dropped in the uninitialised slot.
        unsafe { *records.wrapping_add(read) = token };
        // SAFETY: `tokens` has room for every tree of the read (reserved
        // above), and slot `first + read` is free.
        unsafe { trees_at.wrapping_add(read).write(ManuallyDrop::new(tree)) };
        read += 1;
    }
    // SAFETY: as above: the read's trees are written.
    unsafe { t.tokens.set_len(first + read) };
    sink.close();
    if sink.overran {
        record(&mut t.fault, callback, "a text would pass the room".to_string());
    }
    if let Some(spill) = sink.spill {
        if !t.memory.room_for_one(&mut t.spilled) {
            // The texts cannot be kept: the read hands out nothing.
            return 0;
        }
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
