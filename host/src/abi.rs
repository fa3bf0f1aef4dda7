//! The C ABI of `core/include/toolgate/toolgate.h`, copied field for field
//! (tests/abi.rs compares the two), and the codes of `proc_macro`'s enums.

use proc_macro::{Delimiter, Spacing};
use std::os::raw::c_void;
use std::{slice, str};

#[repr(C)]
#[derive(Clone, Copy)]
pub(crate) struct SpanId {
    pub(crate) id: u32,
}

#[repr(C)]
#[derive(Clone, Copy)]
pub(crate) struct TreeId {
    pub(crate) id: u32,
}

#[repr(C)]
#[derive(Clone, Copy)]
pub struct StreamId {
    pub(crate) id: u32,
}

#[repr(C)]
#[derive(Clone, Copy)]
pub(crate) struct IterId {
    pub(crate) id: u32,
}

#[repr(C)]
#[derive(Clone, Copy)]
pub(crate) struct Str {
    pub(crate) ptr: *const u8,
    pub(crate) len: usize,
}

#[repr(C)]
#[derive(Clone, Copy)]
pub(crate) struct Token {
    pub(crate) text: *const u8,
    pub(crate) id: u32,
    pub(crate) shape: u32,
}

pub(crate) const KIND_GROUP: u8 = 0;
pub(crate) const KIND_IDENT: u8 = 1;
pub(crate) const KIND_PUNCT: u8 = 2;
pub(crate) const KIND_LITERAL: u8 = 3;
pub(crate) const KIND_END: u8 = 4;

pub(crate) const PARENTHESIS: u8 = 0;
pub(crate) const BRACE: u8 = 1;
pub(crate) const BRACKET: u8 = 2;
pub(crate) const NONE: u8 = 3;

pub(crate) const SPACING_ALONE: u8 = 0;
pub(crate) const SPACING_JOINT: u8 = 1;

/// The layout of `Token::shape`: the kind in the low bits; above them a
/// text's length, a group's delimiter, or a punctuation's spacing and then
/// its character.
pub(crate) const TOKEN_KIND_BITS: u8 = 2;
pub(crate) const TOKEN_SPACING_BITS: u8 = 1;
/// The longest text a token record holds.
pub(crate) const TOKEN_TEXT_MAX: usize = (u32::MAX >> TOKEN_KIND_BITS) as usize;

/// The shape of a token of `kind` with `above` in the bits over the kind.
#[inline(always)]
pub(crate) const fn token_shape(kind: u8, above: u32) -> u32 {
    above << TOKEN_KIND_BITS | kind as u32
}

/// Kind codes of the macro table.
pub const ATTRIBUTE_MACRO: u8 = 1;
pub const FUNCTION_MACRO: u8 = 2;

pub(crate) type Ctx = *mut c_void;

#[repr(C)]
pub struct Host {
    pub(crate) ctx: Ctx,
    pub(crate) call_site: extern "C" fn(Ctx) -> SpanId,
    pub(crate) tree_kind: extern "C" fn(Ctx, TreeId) -> u8,
    pub(crate) tree_span: extern "C" fn(Ctx, TreeId) -> SpanId,
    pub(crate) tree_set_span: extern "C" fn(Ctx, TreeId, SpanId),
    pub(crate) tree_clone: extern "C" fn(Ctx, TreeId) -> TreeId,
    pub(crate) tree_release: extern "C" fn(Ctx, TreeId),
    pub(crate) tree_text: extern "C" fn(Ctx, TreeId) -> Str,
    pub(crate) ident_new: extern "C" fn(Ctx, Str, SpanId) -> TreeId,
    pub(crate) punct_new: extern "C" fn(Ctx, u32, u8) -> TreeId,
    pub(crate) punct_char: extern "C" fn(Ctx, TreeId) -> u32,
    pub(crate) punct_spacing: extern "C" fn(Ctx, TreeId) -> u8,
    pub(crate) literal_string: extern "C" fn(Ctx, Str) -> TreeId,
    pub(crate) group_new: extern "C" fn(Ctx, u8, StreamId) -> TreeId,
    pub(crate) group_delimiter: extern "C" fn(Ctx, TreeId) -> u8,
    pub(crate) group_stream: extern "C" fn(Ctx, TreeId) -> StreamId,
    pub(crate) stream_new: extern "C" fn(Ctx) -> StreamId,
    pub(crate) stream_is_empty: extern "C" fn(Ctx, StreamId) -> u8,
    pub(crate) stream_push: extern "C" fn(Ctx, StreamId, TreeId),
    pub(crate) stream_extend: extern "C" fn(Ctx, StreamId, StreamId),
    pub(crate) stream_clone: extern "C" fn(Ctx, StreamId) -> StreamId,
    pub(crate) stream_release: extern "C" fn(Ctx, StreamId),
    pub(crate) iter_new: extern "C" fn(Ctx, StreamId) -> IterId,
    pub(crate) iter_next: extern "C" fn(Ctx, IterId, *mut TreeId) -> u8,
    pub(crate) iter_release: extern "C" fn(Ctx, IterId),
    pub(crate) stream_parse: extern "C" fn(Ctx, Str) -> StreamId,
    pub(crate) stream_read: extern "C" fn(Ctx, StreamId, *mut *const Token) -> usize,
    pub(crate) group_read: extern "C" fn(Ctx, u32, *mut *const Token) -> usize,
    pub(crate) token_tree: extern "C" fn(Ctx, u32) -> TreeId,
    pub(crate) span_path_root: extern "C" fn(Ctx, SpanId) -> SpanId,
    pub(crate) span_mixed_site: extern "C" fn(Ctx, SpanId) -> SpanId,
}

// The size of the token record, checked at compile time (the host table's
// in callbacks.rs, from the list of operations); tests/abi.rs checks both
// field by field against the header.
const _: () = assert!(
    std::mem::size_of::<Token>() == std::mem::size_of::<usize>() + 8,
    "Token holds a pointer and two 32-bit fields"
);

/// One record of the core's macro table.
#[repr(C)]
pub struct MacroRecord {
    pub(crate) name: Str,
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

pub(crate) fn spacing_code(spacing: Spacing) -> u8 {
    match spacing {
        Spacing::Joint => SPACING_JOINT,
        _ => SPACING_ALONE,
    }
}

pub(crate) fn delimiter_code(delimiter: Delimiter) -> u8 {
    match delimiter {
        Delimiter::Parenthesis => PARENTHESIS,
        Delimiter::Brace => BRACE,
        Delimiter::Bracket => BRACKET,
        Delimiter::None => NONE,
    }
}
