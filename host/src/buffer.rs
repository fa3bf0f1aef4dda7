//! The storage of the host's buffers that grow with the input: the tokens
//! read, their records and texts, the handle tables.
//!
//! Below `LARGE` bytes a buffer is the global allocator's, as a `Vec` is. On
//! Linux a larger one is a mapping of its own, unmapped when it is dropped:
//! inside rustc the global allocator is the compiler's, which keeps the
//! address space of a large block once it is freed and grows its mappings by
//! ever larger steps, so the buffers of one huge read (100,000 selectors, a
//! where clause of 100,000 bounds) would otherwise stay mapped for the rest
//! of the compilation, where the compiler's own peak meets them under a
//! `ulimit -v`.
//!
//! A buffer grows only through `Memory` (memory.rs), which accounts for it
//! and marks the invocation when memory runs out.

use crate::room::memcpy;
use std::alloc::{self, Layout};
use std::os::raw::c_void;
use std::{mem, ptr};

/// The size from which a buffer is a mapping of its own: far above what a
/// typical invocation reads, so that only huge inputs take that path.
pub(crate) const LARGE: usize = 1 << 20;

/// A growable array of `T`: `len` values from `ptr` on, room for `cap`.
/// The storage is the buffer's own, or lent by its owner (`lent`) until the
/// buffer first grows past it.
pub(crate) struct Buffer<T> {
    ptr: *mut T,
    len: usize,
    cap: usize,
    owned: bool,
}

impl<T> Buffer<T> {
    /// An empty buffer; it allocates nothing until it grows.
    #[inline(always)]
    pub(crate) const fn new() -> Buffer<T> {
        Buffer { ptr: ptr::null_mut(), len: 0, cap: 0, owned: true }
    }

    /// An empty buffer over `cap` values of storage at `ptr`, which it
    /// copies out of when it grows and never frees.
    ///
    /// # Safety
    ///
    /// `ptr` must be valid for `cap` values of `T`, reached by nothing else,
    /// until the buffer is dropped.
    #[inline(always)]
    pub(crate) unsafe fn lent(ptr: *mut T, cap: usize) -> Buffer<T> {
        Buffer { ptr, len: 0, cap, owned: false }
    }

    #[inline(always)]
    pub(crate) fn len(&self) -> usize {
        self.len
    }

    #[inline(always)]
    pub(crate) fn capacity(&self) -> usize {
        self.cap
    }

    /// Where the values start; null until the buffer first grows.
    #[inline(always)]
    pub(crate) fn as_mut_ptr(&mut self) -> *mut T {
        self.ptr
    }

    #[inline(always)]
    pub(crate) fn get(&self, index: usize) -> Option<&T> {
        if index >= self.len {
            return None;
        }
        // SAFETY: the first `len` values are initialised.
        Some(unsafe { &*self.ptr.wrapping_add(index) })
    }

    #[inline(always)]
    pub(crate) fn get_mut(&mut self, index: usize) -> Option<&mut T> {
        if index >= self.len {
            return None;
        }
        // SAFETY: as in `get`.
        Some(unsafe { &mut *self.ptr.wrapping_add(index) })
    }

    /// Appends `value`.
    ///
    /// # Safety
    ///
    /// The buffer has room for it (`Memory::room_in`, `Memory::grow`).
    #[inline(always)]
    pub(crate) unsafe fn push(&mut self, value: T) {
        // SAFETY: slot `len` is within the capacity (the caller's) and free.
        unsafe { self.ptr.wrapping_add(self.len).write(value) };
        self.len += 1;
    }

    /// # Safety
    ///
    /// `len` is at most the capacity, and the values below it are initialised.
    #[inline(always)]
    pub(crate) unsafe fn set_len(&mut self, len: usize) {
        self.len = len;
    }

    /// Moves the storage to room for exactly `cap` values, `cap` at least the
    /// length; false, with the buffer as it was, when memory ran out.
    #[cold]
    pub(crate) fn resize(&mut self, cap: usize) -> bool {
        let layout = match Layout::array::<T>(cap) {
            Ok(layout) if layout.size() != 0 && cap >= self.len => layout,
            _ => return false,
        };
        // SAFETY: `layout` is non-empty; the old storage is lent, or of
        // `self.cap` values, allocated by this function under the same rule.
        let moved = unsafe {
            if self.cap == 0 {
                allocate(layout)
            } else if !self.owned {
                let moved = allocate(layout);
                if !moved.is_null() {
                    memcpy(moved as *mut c_void, self.ptr as *const c_void, self.len * mem::size_of::<T>());
                }
                moved
            } else {
                reallocate(self.ptr as *mut u8, Layout::array::<T>(self.cap).unwrap_unchecked(), layout)
            }
        };
        if moved.is_null() {
            return false;
        }
        self.ptr = moved as *mut T;
        self.cap = cap;
        self.owned = true;
        true
    }
}

impl Buffer<u8> {
    /// Appends `bytes` where there is room for them all; false where not.
    #[inline(always)]
    pub(crate) fn push_bytes(&mut self, bytes: &[u8]) -> bool {
        if bytes.len() > self.cap - self.len {
            return false;
        }
        if bytes.is_empty() {
            // The storage may not be there yet (null), which a copy may not
            // name even for no bytes.
            return true;
        }
        // SAFETY: the room from `len` on holds `bytes.len()` bytes, which do
        // not overlap a borrowed slice.
        unsafe { ptr::copy_nonoverlapping(bytes.as_ptr(), self.ptr.wrapping_add(self.len), bytes.len()) };
        self.len += bytes.len();
        true
    }
}

impl<T> Drop for Buffer<T> {
    fn drop(&mut self) {
        if self.cap == 0 {
            return;
        }
        // SAFETY: the first `len` values are initialised and dropped once;
        // owned storage is of `cap` values, allocated by `resize`.
        unsafe {
            if mem::needs_drop::<T>() {
                ptr::drop_in_place(ptr::slice_from_raw_parts_mut(self.ptr, self.len));
            }
            if self.owned {
                release(self.ptr as *mut u8, Layout::array::<T>(self.cap).unwrap_unchecked());
            }
        }
    }
}

#[cfg(any(target_os = "linux", target_os = "android"))]
mod pages {
    use std::os::raw::{c_int, c_long, c_void};
    use std::ptr;

    const PROT_READ_WRITE: c_int = 1 | 2;
    // `MAP_PRIVATE | MAP_ANONYMOUS`: the latter is 0x800 on MIPS, 0x20 on
    // the other architectures rustc runs on.
    #[cfg(not(any(target_arch = "mips", target_arch = "mips64", target_arch = "mips32r6", target_arch = "mips64r6")))]
    const MAP_PRIVATE_ANONYMOUS: c_int = 0x02 | 0x20;
    #[cfg(any(target_arch = "mips", target_arch = "mips64", target_arch = "mips32r6", target_arch = "mips64r6"))]
    const MAP_PRIVATE_ANONYMOUS: c_int = 0x02 | 0x800;
    const MREMAP_MAYMOVE: c_int = 1;
    /// What the mapping functions return on failure.
    const MAP_FAILED: *mut c_void = !0 as *mut c_void;
    /// The alignment of a mapping.
    pub(super) const PAGE: usize = 4096;

    extern "C" {
        fn mmap(addr: *mut c_void, len: usize, prot: c_int, flags: c_int, fd: c_int, offset: c_long) -> *mut c_void;
        fn munmap(addr: *mut c_void, len: usize) -> c_int;
        fn mremap(addr: *mut c_void, old_len: usize, new_len: usize, flags: c_int, ...) -> *mut c_void;
    }

    fn address(at: *mut c_void) -> *mut u8 {
        if at == MAP_FAILED {
            ptr::null_mut()
        } else {
            at as *mut u8
        }
    }

    /// `len` fresh bytes, page-aligned; null when the kernel refuses.
    pub(super) fn map(len: usize) -> *mut u8 {
        // SAFETY: an anonymous private mapping touches no existing memory.
        address(unsafe { mmap(ptr::null_mut(), len, PROT_READ_WRITE, MAP_PRIVATE_ANONYMOUS, -1, 0) })
    }

    /// # Safety
    ///
    /// `at` is a mapping of `len` bytes made by `map` or `remap`, not used after.
    pub(super) unsafe fn unmap(at: *mut u8, len: usize) {
        // SAFETY: the caller's.
        unsafe { munmap(at as *mut c_void, len) };
    }

    /// The mapping of `old` bytes at `at` resized to `new`, moved where need
    /// be; null, with the old one intact, when the kernel refuses.
    ///
    /// # Safety
    ///
    /// As for `unmap`, but for success: then `at` is not used after.
    pub(super) unsafe fn remap(at: *mut u8, old: usize, new: usize) -> *mut u8 {
        // SAFETY: the caller's.
        address(unsafe { mremap(at as *mut c_void, old, new, MREMAP_MAYMOVE) })
    }
}

/// Whether storage of `layout` is a mapping of its own.
#[cfg(any(target_os = "linux", target_os = "android"))]
#[inline(always)]
fn mapped(layout: Layout) -> bool {
    layout.size() >= LARGE && layout.align() <= pages::PAGE
}

/// Elsewhere all storage is the global allocator's.
#[cfg(not(any(target_os = "linux", target_os = "android")))]
#[inline(always)]
fn mapped(_: Layout) -> bool {
    false
}

/// Fresh storage of `layout`, non-empty; null when memory ran out.
unsafe fn allocate(layout: Layout) -> *mut u8 {
    #[cfg(any(target_os = "linux", target_os = "android"))]
    if mapped(layout) {
        return pages::map(layout.size());
    }
    // SAFETY: `layout` is non-empty (the caller's).
    unsafe { alloc::alloc(layout) }
}

/// Storage of `old` moved to `new` (of the same alignment), its contents
/// kept up to the shorter; null, with the old storage intact, when memory ran
/// out.
unsafe fn reallocate(at: *mut u8, old: Layout, new: Layout) -> *mut u8 {
    // SAFETY (the whole body): `at` is storage of `old` made by `allocate`
    // or `reallocate`, and `new` is non-empty (the caller's).
    unsafe {
        match (mapped(old), mapped(new)) {
            (false, false) => alloc::realloc(at, old, new.size()),
            #[cfg(any(target_os = "linux", target_os = "android"))]
            (true, true) => pages::remap(at, old.size(), new.size()),
            _ => {
                let moved = allocate(new);
                if !moved.is_null() {
                    ptr::copy_nonoverlapping(at, moved, old.size().min(new.size()));
                    release(at, old);
                }
                moved
            }
        }
    }
}

/// # Safety
///
/// `at` is storage of `layout` made by `allocate` or `reallocate`, not used after.
unsafe fn release(at: *mut u8, layout: Layout) {
    #[cfg(any(target_os = "linux", target_os = "android"))]
    if mapped(layout) {
        // SAFETY: the caller's.
        return unsafe { pages::unmap(at, layout.size()) };
    }
    // SAFETY: the caller's.
    unsafe { alloc::dealloc(at, layout) }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn values_are_kept_across_the_storage_boundary_and_dropped_once() {
        // Grown from lent storage to the allocator's, to a mapping, within
        // it, and back, each value dropped exactly once at the end (and the
        // lent storage never freed).
        let dropped = std::rc::Rc::new(());
        let mut lent = mem::MaybeUninit::<[(u64, std::rc::Rc<()>); 4]>::uninit();
        // SAFETY: `lent` holds 4 values, outlives the buffer and is reached by nothing else.
        let mut values: Buffer<(u64, std::rc::Rc<()>)> = unsafe { Buffer::lent(lent.as_mut_ptr().cast(), 4) };
        assert!(values.get(0).is_none());
        let count = 3 * LARGE / mem::size_of::<(u64, std::rc::Rc<()>)>();
        for i in 0..count as u64 {
            if values.len() == values.capacity() {
                assert!(values.resize(2 * values.capacity() + 4));
            }
            // SAFETY: room was made above.
            unsafe { values.push((i, dropped.clone())) };
        }
        assert!(values.capacity() * mem::size_of::<(u64, std::rc::Rc<()>)>() >= LARGE);
        assert!((0..count).all(|i| values.get(i).map(|v| v.0) == Some(i as u64)));
        assert!(values.get(count).is_none());
        assert_eq!(std::rc::Rc::strong_count(&dropped), count + 1);
        // Shrunk back below the boundary, which a buffer refuses below its length.
        assert!(!values.resize(count - 1));
        drop(values);
        assert_eq!(std::rc::Rc::strong_count(&dropped), 1);

        let mut text: Buffer<u8> = Buffer::new();
        assert!(!text.push_bytes(b"x") && text.resize(2 * LARGE));
        assert!(text.push_bytes(b"kept") && !text.push_bytes(&vec![0; 2 * LARGE]));
        assert_eq!(text.get(3), Some(&b't'));
    }
}
