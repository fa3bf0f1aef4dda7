//! The host's allocations that grow with the input, made so that running out
//! of memory fails softly: the invocation is marked, the call answers as if
//! it had nothing to give, and the output becomes
//! `::core::compile_error! { "out of memory" }`, as when the core runs out.
//!
//! Built with `--cfg toolgate_host_memory_limit` (the tests), an invocation
//! may reserve at most `TEST_LIMIT` bytes, so that a large input runs out.

use crate::buffer::Buffer;
use std::fmt;

/// Whether memory ran out during the invocation.
pub(crate) struct Memory {
    pub(crate) exhausted: bool,
    /// The bytes the invocation may still reserve.
    #[cfg(toolgate_host_memory_limit)]
    left: usize,
}

/// What an invocation may reserve with `--cfg toolgate_host_memory_limit`.
#[cfg(toolgate_host_memory_limit)]
pub(crate) const TEST_LIMIT: usize = 1 << 20;

impl Memory {
    pub(crate) fn new() -> Memory {
        Memory {
            exhausted: false,
            #[cfg(toolgate_host_memory_limit)]
            left: TEST_LIMIT,
        }
    }

    /// Room in `vec` for one more value; false, with the invocation marked,
    /// when memory ran out.
    #[inline(always)]
    pub(crate) fn room_for_one<T>(&mut self, vec: &mut Vec<T>) -> bool {
        vec.len() < vec.capacity() || self.reserve(vec, 1)
    }

    /// Room in `vec` for `additional` more values, growing it as `Vec`
    /// grows; false, with the invocation marked, when memory ran out.
    #[cold]
    pub(crate) fn reserve<T>(&mut self, vec: &mut Vec<T>, additional: usize) -> bool {
        let before = vec.capacity();
        let grown = vec.try_reserve(additional).is_ok();
        self.account(grown, (vec.capacity() - before) * std::mem::size_of::<T>())
    }

    /// Room in `buffer` for one more value, as `room_for_one` does it.
    #[inline(always)]
    pub(crate) fn room_in<T>(&mut self, buffer: &mut Buffer<T>) -> bool {
        buffer.len() < buffer.capacity() || self.grow(buffer, 1)
    }

    /// Room in `buffer` for `additional` more values, growing it as `Vec`
    /// grows where it lacks them (to twice its capacity at least, and to 16
    /// values first); false,
    /// with the invocation marked, when memory ran out.
    #[cold]
    pub(crate) fn grow<T>(&mut self, buffer: &mut Buffer<T>, additional: usize) -> bool {
        // As `Vec::reserve`: nothing to do where the room is there.
        if additional <= buffer.capacity() - buffer.len() {
            return true;
        }
        let wanted = buffer.len().saturating_add(additional);
        self.grow_to(buffer, wanted.max(buffer.capacity().saturating_mul(2)).max(16))
    }

    /// Room in `buffer` for exactly `additional` more values, as `grow` does
    /// it: the buffers whose every slot is written through a raw pointer.
    #[cold]
    pub(crate) fn grow_exact<T>(&mut self, buffer: &mut Buffer<T>, additional: usize) -> bool {
        self.grow_to(buffer, buffer.len().saturating_add(additional))
    }

    #[inline(always)]
    fn grow_to<T>(&mut self, buffer: &mut Buffer<T>, capacity: usize) -> bool {
        let before = buffer.capacity();
        if capacity <= before {
            return true;
        }
        #[cfg(toolgate_host_memory_limit)]
        if (capacity - before).saturating_mul(std::mem::size_of::<T>()) > self.left {
            return self.account(false, 0);
        }
        let grown = buffer.resize(capacity);
        self.account(grown, (buffer.capacity() - before) * std::mem::size_of::<T>())
    }

    /// Room in `text` for `additional` more bytes, as `reserve` does it.
    #[cold]
    pub(crate) fn reserve_text(&mut self, text: &mut String, additional: usize) -> bool {
        let before = text.capacity();
        let grown = text.try_reserve(additional).is_ok();
        self.account(grown, text.capacity() - before)
    }

    /// Whether a reservation that `grown` by `bytes` may stand; marks the
    /// invocation when not.
    #[inline(always)]
    fn account(&mut self, grown: bool, bytes: usize) -> bool {
        #[cfg(toolgate_host_memory_limit)]
        let grown = match self.left.checked_sub(bytes) {
            Some(left) if grown => {
                self.left = left;
                true
            }
            _ => false,
        };
        #[cfg(not(toolgate_host_memory_limit))]
        let _ = bytes;
        if !grown {
            self.exhausted = true;
        }
        grown
    }
}

/// A text written through `fmt::Write` that grows fallibly: a write that
/// finds no memory fails, and the invocation is marked.
pub(crate) struct FallibleText<'a> {
    pub(crate) text: String,
    pub(crate) memory: &'a mut Memory,
}

impl fmt::Write for FallibleText<'_> {
    fn write_str(&mut self, piece: &str) -> fmt::Result {
        if piece.len() > self.text.capacity() - self.text.len()
            && !self.memory.reserve_text(&mut self.text, piece.len())
        {
            return Err(fmt::Error);
        }
        self.text.push_str(piece);
        Ok(())
    }
}

#[cfg(test)]
mod tests {
    use super::*;
    use std::fmt::Write;

    #[test]
    fn a_request_that_cannot_be_met_fails_softly_and_marks_the_invocation() {
        let mut memory = Memory::new();
        let mut vec: Vec<u64> = Vec::new();
        assert!(memory.room_for_one(&mut vec));
        vec.push(1);
        // A full vector is grown here, not by the push after.
        vec.shrink_to_fit();
        assert!(memory.room_for_one(&mut vec) && vec.capacity() > vec.len());
        assert!(!memory.exhausted);
        // More than the address space: refused, the vector as it was.
        assert!(!memory.reserve(&mut vec, usize::MAX / 4));
        assert!(memory.exhausted);
        assert_eq!(vec, [1]);

        // A buffer grows as a vector does, and only where it lacks the room:
        // asked again for what it has, it stays as it is.
        let mut memory = Memory::new();
        let mut buffer: Buffer<u64> = Buffer::new();
        assert!(memory.grow(&mut buffer, 3) && buffer.capacity() == 16);
        assert!(memory.grow(&mut buffer, 16) && buffer.capacity() == 16);
        assert!(memory.grow(&mut buffer, 17) && buffer.capacity() == 32);
        assert!(memory.grow_exact(&mut buffer, 40) && buffer.capacity() == 40);
        assert!(memory.room_in(&mut buffer) && buffer.capacity() == 40);
        assert!(!memory.grow(&mut buffer, usize::MAX / 4) && memory.exhausted && buffer.capacity() == 40);

        let mut memory = Memory::new();
        let mut text = FallibleText { text: String::new(), memory: &mut memory };
        assert!(text.write_str("kept").is_ok());
        assert!(!text.memory.exhausted);
        assert!(!text.memory.reserve_text(&mut text.text, usize::MAX));
        assert!(text.memory.exhausted);
        assert_eq!(text.text, "kept");
    }
}
