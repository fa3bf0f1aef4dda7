//! `stream_read` and `group_read`: a stream's top-level trees as an array
//! of token records, with their texts.

use crate::abi::{delimiter_code, spacing_code, token_shape, Str, Token};
use crate::abi::{
    KIND_GROUP, KIND_IDENT, KIND_LITERAL, KIND_PUNCT, TOKEN_KIND_BITS, TOKEN_SPACING_BITS, TOKEN_TEXT_MAX,
};
use crate::buffer::Buffer;
use crate::handles::{record, PUNCT_TOKEN, TOKEN_SPAN};
use crate::memory::Memory;
use crate::room::{TextSink, ROOM_RECORDS};
use crate::tables::{Spilled, Tables};
use proc_macro::{TokenStream, TokenTree};
use std::mem::ManuallyDrop;
use std::ptr;

/// Reads the top-level trees of `stream` into an array of token records and
/// their texts, in the room where they fit and in buffers of the read's own
/// where not; stores the array in `*out` and returns its length. The trees
/// are kept for `token_tree` and `group_read`: the punctuation in `puncts`
/// (8 bytes each), the rest in `tokens` (20). When memory runs out, the
/// read stops where it is (the invocation is marked).
pub(crate) fn read_tokens(t: &mut Tables, callback: &str, stream: TokenStream, out: *mut *const Token) -> usize {
    if out.is_null() {
        t.record(callback, "null output pointer".to_string());
        return 0;
    }
    let trees = stream.into_iter();
    // The compiler hands the trees over all at once: their number is known.
    let count = trees.size_hint().0;
    // (Both kinds together: at opt-level 0 `max` is a call.)
    if (t.tokens.len() + t.puncts.len() + count) as u32 >= PUNCT_TOKEN - 1 {
        t.record(callback, "too many tokens read".to_string());
        return 0;
    }
    // Room in `tokens` for every tree announced, so that none is pushed
    // with a check of its own (the punctuation is pushed to `puncts`).
    if count > t.tokens.capacity() - t.tokens.len() && !t.memory.grow(&mut t.tokens, count) {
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
        // (`Token` needs no drop, so its length stays 0); moving the buffer
        // into the tables keeps its storage where it is.
        let mut own: Buffer<Token> = Buffer::new();
        if !t.memory.grow_exact(&mut own, count) || !t.memory.room_for_one(&mut t.spilled) {
            return 0;
        }
        let records = (own.as_mut_ptr(), own.capacity());
        t.spilled.push(Spilled::Records(own));
        records
    };
    let mut sink = TextSink::new(room, &mut t.memory);
    // The trees but the punctuation go into `tokens`' spare capacity, from
    // `first` on, and join it when the read ends (or before it grows):
    // `trees_read` of them so far.
    let first = t.tokens.len();
    let mut trees_at = t.tokens.as_mut_ptr().wrapping_add(first);
    let mut trees_read = 0;
    let mut read = 0;
    for tree in trees {
        if read == capacity {
            // More trees than the compiler announced: older compilers (1.63)
            // hand them over one at a time and announce none.
            if (first + t.puncts.len() + 2 * read + 8) as u32 >= PUNCT_TOKEN - 1 {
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
            unsafe { t.tokens.set_len(first + trees_read) };
            if !sink.memory.grow(&mut t.tokens, capacity - read) {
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
        let mut text = ptr::null();
        let mut is_punct = false;
        // The kind, and above it what depends on it (`Token::shape`).
        // A punctuation is kept as its copy (it holds no handle), the
        // other trees themselves (below).
        let shape = match &tree {
            TokenTree::Group(group) => token_shape(KIND_GROUP, delimiter_code(group.delimiter()) as u32),
            TokenTree::Ident(ident) => {
                let written = sink.text(ident);
                text = written.ptr;
                text_shape(written, KIND_IDENT)
            }
            TokenTree::Punct(punct) => {
                if !sink.memory.room_in(&mut t.puncts) {
                    break;
                }
                // SAFETY: there is room for it (above).
                unsafe { t.puncts.push(punct.clone()) };
                is_punct = true;
                let spacing = spacing_code(punct.spacing()) as u32;
                token_shape(KIND_PUNCT, (punct.as_char() as u32) << TOKEN_SPACING_BITS | spacing)
            }
            TokenTree::Literal(literal) => {
                let written = sink.text(literal);
                text = written.ptr;
                text_shape(written, KIND_LITERAL)
            }
        };
        if shape == TOO_LONG {
            record(&mut t.fault, callback, "a token's text is too long for its record".to_string());
            break;
        }
        // A token's id is its span handle too: its index plus one among the
        // punctuation or the other trees read.
        let id = if is_punct {
            t.puncts.len() as u32 | PUNCT_TOKEN
        } else {
            // SAFETY: as above, for `tokens`.
            unsafe { trees_at.wrapping_add(trees_read).write(ManuallyDrop::new(tree)) };
            trees_read += 1;
            (first + trees_read) as u32
        };
        let token = Token { text, id: id | t.span_tag | TOKEN_SPAN, shape };
        // SAFETY: `read` < `capacity`, the records set aside for this read;
        // `Token` is `Copy`, so nothing is dropped in the uninitialised slot.
        unsafe { *records.wrapping_add(read) = token };
        read += 1;
    }
    // SAFETY: as above: the read's trees are written.
    unsafe { t.tokens.set_len(first + trees_read) };
    sink.close();
    if sink.overran {
        record(&mut t.fault, callback, "a text would pass the room".to_string());
    }
    if let Some(mut spill) = sink.spill {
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
            let kind = (token.shape & ((1 << TOKEN_KIND_BITS) - 1)) as u8;
            let len = (token.shape >> TOKEN_KIND_BITS) as usize;
            if (kind == KIND_IDENT || kind == KIND_LITERAL) && len > 0 && token.text.is_null() {
                token.text = spill.as_mut_ptr().wrapping_add(start);
                start += len;
            }
        }
        t.spilled.push(Spilled::Texts(spill));
    }
    // SAFETY: `out`, checked non-null, points at the caller's array pointer.
    unsafe { out.write(records) };
    read
}

/// The shape of a token of `kind` whose text is `text` (`Token::shape`),
/// or `TOO_LONG` where the length does not fit.
#[inline(always)]
fn text_shape(text: Str, kind: u8) -> u32 {
    if text.len > TOKEN_TEXT_MAX {
        return TOO_LONG;
    }
    token_shape(kind, text.len as u32)
}

/// No token's shape: that of a group whose delimiter is all ones.
const TOO_LONG: u32 = token_shape(KIND_GROUP, u32::MAX);

/// A buffer of `capacity` records for the read under way, which has written
/// `read` records at `records`, in the room or in the buffer it made last;
/// returns where the records now are and the buffer's capacity, or `None`
/// when memory ran out. The records are handed out only once the read ends,
/// so they may move until then.
#[cold]
fn more_records(
    spilled: &mut Vec<Spilled>,
    memory: &mut Memory,
    records: *mut Token,
    read: usize,
    in_room: bool,
    capacity: usize,
) -> Option<(*mut Token, usize)> {
    let mut bigger: Buffer<Token> = Buffer::new();
    if !memory.grow_exact(&mut bigger, capacity) || !memory.room_for_one(spilled) {
        return None;
    }
    // SAFETY: `read` records were written at `records`, and `bigger` has
    // room for more than `read`.
    unsafe { ptr::copy_nonoverlapping(records, bigger.as_mut_ptr(), read) };
    if !in_room {
        // The read's last buffer, now copied.
        spilled.pop();
    }
    let moved = (bigger.as_mut_ptr(), bigger.capacity());
    spilled.push(Spilled::Records(bigger));
    Some(moved)
}
