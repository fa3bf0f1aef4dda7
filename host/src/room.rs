//! The fixed room on `expand`'s stack for the records and texts that reads
//! hand the core, and the buffers of the reads that do not fit in it; and
//! the first trees read and stream handles, lent to the tables, so that a
//! small invocation allocates nothing for them.

use crate::abi::{Str, Token};
use crate::buffer::Buffer;
use crate::memory::Memory;
use crate::tables::Stream;
use proc_macro::{Punct, TokenTree};
use std::mem::{ManuallyDrop, MaybeUninit};
use std::os::raw::c_void;
use std::{ptr, slice};

/// Room for the token records and texts of an invocation's reads, enough for
/// those of a selector of 16 elements, which then allocate nothing (a record
/// is 16 bytes on 64-bit hosts, a tree 20 and a punctuation 8: with the
/// trees and the stream slots the room is under 8 KiB of stack).
pub(crate) const ROOM_RECORDS: usize = 128;
pub(crate) const ROOM_TEXT: usize = 512;
/// Room for the trees read, lent to the tables' `tokens` and `puncts`: as
/// many of each as the records, so that the invocations whose reads fit the
/// room allocate nothing for their trees either.
pub(crate) const ROOM_TREES: usize = ROOM_RECORDS;
/// Room for the stream handles, lent to the tables' `streams`: an
/// invocation's arguments, item and output, and a few made on the way.
pub(crate) const ROOM_STREAMS: usize = 8;

/// The inline room of one invocation, on `expand`'s stack. The core keeps
/// pointers into it, so it is reached only through the one raw pointer the
/// tables hold and whatever is derived from it, never through a reference.
pub(crate) struct ReadRoom {
    pub(crate) records: [MaybeUninit<Token>; ROOM_RECORDS],
    pub(crate) records_used: usize,
    pub(crate) texts: [MaybeUninit<u8>; ROOM_TEXT],
    pub(crate) texts_used: usize,
    pub(crate) trees: [MaybeUninit<ManuallyDrop<TokenTree>>; ROOM_TREES],
    pub(crate) puncts: [MaybeUninit<Punct>; ROOM_TREES],
    pub(crate) streams: [MaybeUninit<Option<Stream>>; ROOM_STREAMS],
}

impl ReadRoom {
    /// Makes `room` empty; its records and texts stay uninitialised.
    pub(crate) fn clear(room: &mut MaybeUninit<ReadRoom>) -> *mut ReadRoom {
        let room = room.as_mut_ptr();
        // SAFETY: `room` points at a `ReadRoom`'s worth of writable memory.
        unsafe {
            ptr::addr_of_mut!((*room).records_used).write(0);
            ptr::addr_of_mut!((*room).texts_used).write(0);
        }
        room
    }
}

/// Whether `len` values from `at` end by `end`, the end of the storage they
/// are written into. Checked in debug builds, in which the tests build the
/// host: a write that would pass its storage becomes a fault instead, so
/// that an off-by-one in the room's or a buffer's bookkeeping fails a test.
#[inline(always)]
pub(crate) fn fits<T>(at: *const T, len: usize, end: *const T) -> bool {
    !cfg!(debug_assertions) || at.wrapping_add(len) <= end
}

/// Takes the texts of one read: into the room while it lasts, then into a
/// buffer of the read's own, where the rest of the read's texts go too. It
/// holds the room's texts for the read, and `close` hands them back.
pub(crate) struct TextSink<'a> {
    room: *mut ReadRoom,
    /// The room's texts, of which the first `used` bytes are taken: those
    /// hold whole pieces of `str` and never change.
    texts: *mut u8,
    used: usize,
    /// Where the text being written starts in the room.
    start: usize,
    pub(crate) spill: Option<Buffer<u8>>,
    pub(crate) memory: &'a mut Memory,
    /// Whether a text would have passed the room's end (`fits`).
    pub(crate) overran: bool,
}

impl std::fmt::Write for TextSink<'_> {
    fn write_str(&mut self, piece: &str) -> std::fmt::Result {
        let len = piece.len();
        // A plain pattern: `is_none` is a call of its own at opt-level 0.
        #[allow(clippy::redundant_pattern_matching)]
        if let None = self.spill {
            if len <= ROOM_TEXT - self.used {
                let at = self.texts.wrapping_add(self.used);
                if !fits(at, len, self.texts.wrapping_add(ROOM_TEXT)) {
                    self.overran = true;
                    return Err(std::fmt::Error);
                }
                // SAFETY: the `len` bytes from `used` on are free room (and
                // checked above in debug builds).
                unsafe { memcpy(at as *mut c_void, piece.as_ptr() as *const c_void, len) };
                self.used += len;
                return Ok(());
            }
        }
        self.write_spilled(piece)
    }
}

extern "C" {
    /// The C library's, which the core links too. Called directly, it copies
    /// a token's text for a fraction of what `ptr::copy_nonoverlapping` costs
    /// with the checks it makes in the unoptimised builds proc macros get.
    pub(crate) fn memcpy(to: *mut c_void, from: *const c_void, len: usize) -> *mut c_void;
}

impl<'a> TextSink<'a> {
    /// The sink of a read into `room`, the invocation's live room, reached
    /// only through this pointer (`ReadRoom`) until `close`.
    #[inline(always)]
    pub(crate) fn new(room: *mut ReadRoom, memory: &'a mut Memory) -> TextSink<'a> {
        // SAFETY: `room` is live; its fields are reached without a reference.
        let (texts, used) = unsafe { (ptr::addr_of_mut!((*room).texts) as *mut u8, (*room).texts_used) };
        TextSink { room, texts, used, start: 0, spill: None, memory, overran: false }
    }

    /// Gives the room back with the texts written into it.
    #[inline(always)]
    pub(crate) fn close(&mut self) {
        // SAFETY: as in `new`.
        unsafe { (*self.room).texts_used = self.used };
    }

    /// Writes the `Display` text of `value`; returns where it lies: in the
    /// room, or (a null pointer) in the spill, after the spilled texts before it.
    pub(crate) fn text(&mut self, value: &dyn std::fmt::Display) -> Str {
        self.start = self.used;
        let spilled = match &self.spill {
            Some(spill) => spill.len(),
            None => 0,
        };
        // A write that finds no memory leaves a shorter text, whole where
        // it lies; the invocation is marked.
        let _ = std::fmt::write(self, format_args!("{}", value));
        match &self.spill {
            None => Str { ptr: self.texts.wrapping_add(self.start), len: self.used - self.start },
            Some(spill) => Str { ptr: ptr::null(), len: spill.len() - spilled },
        }
    }

    /// `write_str` once the room is out or the spill has begun.
    #[cold]
    fn write_spilled(&mut self, piece: &str) -> std::fmt::Result {
        if let Some(spill) = &mut self.spill {
            if piece.len() > spill.capacity() - spill.len() && !self.memory.grow(spill, piece.len()) {
                return Err(std::fmt::Error);
            }
            spill.push_bytes(piece.as_bytes());
            return Ok(());
        }
        // Out of room: the text so far moves to the read's own buffer.
        // SAFETY: the bytes from `start` to `used` are the text so far.
        let written = unsafe { slice::from_raw_parts(self.texts.wrapping_add(self.start), self.used - self.start) };
        let mut spill = Buffer::new();
        if !self.memory.grow_exact(&mut spill, 256 + written.len() + piece.len()) {
            return Err(std::fmt::Error);
        }
        spill.push_bytes(written);
        spill.push_bytes(piece.as_bytes());
        self.used = self.start;
        self.spill = Some(spill);
        Ok(())
    }
}
