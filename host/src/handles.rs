//! A table of handles of one kind, and what is wrong with a handle that
//! names no live value.

use crate::buffer::Buffer;
use crate::memory::Memory;
use std::sync::atomic::{AtomicU32, Ordering};

/// Handles of one kind: `Some` while live, `None` once released or consumed.
///
/// A handle is its slot's index plus one, and in debug builds its top bits
/// also carry the tag of the invocation that made it, so that a handle the
/// core kept past its invocation is caught instead of naming another token.
pub(crate) struct Table<T> {
    pub(crate) kind: &'static str,
    pub(crate) tag: u32,
    pub(crate) slots: Buffer<Option<T>>,
}

/// Bits of a handle that hold the slot number; the rest hold the tag.
pub(crate) const INDEX_MASK: u32 = if cfg!(debug_assertions) { (1 << 26) - 1 } else { u32::MAX };

/// The bit of a span handle that makes it the span of a read token: the
/// rest is that token's id, so reading a token records no span of its own.
/// Span and token numbers stay below it.
pub(crate) const TOKEN_SPAN: u32 = (INDEX_MASK >> 1) + 1;

/// The bit of a read token's id that makes it one of the punctuation read,
/// which are kept apart (`Tables::puncts`). The numbers of either kind of
/// read token stay below it.
pub(crate) const PUNCT_TOKEN: u32 = TOKEN_SPAN >> 1;

/// The tag of the next invocation on any thread (debug builds only).
pub(crate) static NEXT_TAG: AtomicU32 = AtomicU32::new(0);

pub(crate) fn invocation_tag() -> u32 {
    if cfg!(debug_assertions) {
        (NEXT_TAG.fetch_add(1, Ordering::Relaxed) % 63 + 1) << 26
    } else {
        0
    }
}

/// The slot index of `id` if it was made by the invocation tagged `tag`.
#[inline(always)]
pub(crate) fn slot_index(id: u32, tag: u32) -> Option<usize> {
    if id & !INDEX_MASK != tag {
        return None;
    }
    Some(((id & INDEX_MASK) as usize).wrapping_sub(1))
}

impl<T> Table<T> {
    pub(crate) fn new(kind: &'static str, tag: u32) -> Table<T> {
        // Allocates nothing; the first handle does.
        Table::over(kind, tag, Buffer::new())
    }

    /// A table whose slots start in `slots`, an empty buffer.
    pub(crate) fn over(kind: &'static str, tag: u32, slots: Buffer<Option<T>>) -> Table<T> {
        Table { kind, tag, slots }
    }

    /// A new handle for `value`; 0 (never valid) once the slot numbers run
    /// out or memory does.
    #[inline(always)]
    pub(crate) fn insert(&mut self, value: T, memory: &mut Memory) -> u32 {
        if self.slots.len() as u32 >= INDEX_MASK || !memory.room_in(&mut self.slots) {
            return 0;
        }
        // SAFETY: there is room for it (above).
        unsafe { self.slots.push(Some(value)) };
        self.slots.len() as u32 | self.tag
    }

    #[inline(always)]
    pub(crate) fn get(&mut self, id: u32) -> Option<&mut T> {
        match self.slots.get_mut(slot_index(id, self.tag)?) {
            Some(Some(value)) => Some(value),
            _ => None,
        }
    }

    #[inline(always)]
    pub(crate) fn take(&mut self, id: u32) -> Option<T> {
        match self.slots.get_mut(slot_index(id, self.tag)?) {
            Some(slot) => slot.take(),
            None => None,
        }
    }

    /// The live value of `id`; or `None`, with why recorded in `fault` as a
    /// fault of `callback`.
    pub(crate) fn get_or_record(&mut self, id: u32, callback: &str, fault: &mut Option<String>) -> Option<&mut T> {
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
    pub(crate) fn take_or_record(&mut self, id: u32, callback: &str, fault: &mut Option<String>) -> Option<T> {
        let value = self.take(id);
        if value.is_none() {
            record(fault, callback, self.problem(id));
        }
        value
    }

    /// Why `id` is not a live handle.
    #[cold]
    pub(crate) fn problem(&self, id: u32) -> String {
        let state = match slot_index(id, self.tag) {
            None => Handle::Foreign,
            Some(index) if index < self.slots.len() => Handle::Released,
            Some(_) => Handle::Invalid,
        };
        problem(self.kind, state, id)
    }
}

/// What is wrong with a handle that names no live value.
pub(crate) enum Handle {
    /// Made by another invocation.
    Foreign,
    /// Its slot is empty: released or consumed.
    Released,
    /// Never handed out.
    Invalid,
}

/// Why `id`, a handle of `kind` in `state`, names no live value.
#[cold]
pub(crate) fn problem(kind: &str, state: Handle, id: u32) -> String {
    match state {
        Handle::Foreign => format!("{} handle {} is from another invocation", kind, id),
        Handle::Released => format!("{} handle {} used after it was released", kind, id),
        Handle::Invalid => format!("invalid {} handle {}", kind, id),
    }
}

/// Records `problem` as a fault of `callback` unless a fault came first.
#[cold]
pub(crate) fn record(fault: &mut Option<String>, callback: &str, problem: String) {
    if fault.is_none() {
        *fault = Some(format!("{}: {}", callback, problem));
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn handles_are_checked_against_release_and_invocation() {
        let (first, second) = (invocation_tag(), invocation_tag());
        let mut table: Table<u8> = Table::new("tree", first);
        let memory = &mut Memory::new();
        let live = table.insert(1, memory);
        let released = table.insert(2, memory);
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
            // The first handle not yet handed out, and one further on.
            (released + 1, format!("tree_span: invalid tree handle {}", released + 1)),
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
        let foreign = other.insert(3, memory);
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
