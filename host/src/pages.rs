//! The proc-macro's allocator: small blocks from the C library's `malloc`,
//! as by default, and large ones straight from the operating system, given
//! back to it when freed.
//!
//! Inside rustc, `malloc` is the compiler's own allocator, which keeps the
//! address space of a large block once it is freed and grows its mappings by
//! ever larger steps. A read of a huge stream (100,000 selectors, a where
//! clause of 100,000 bounds) would then leave the invocation's buffers mapped
//! for the rest of the compilation, where the compiler's own peak meets them
//! under a `ulimit -v`; mapped and unmapped here, they cost nothing once the
//! invocation ends.

use std::alloc::{GlobalAlloc, Layout, System};

/// The size from which a block is mapped on its own: far above what a
/// typical invocation allocates, so that only huge inputs take this path.
pub(crate) const LARGE: usize = 1 << 20;

pub(crate) struct Pages;

#[cfg(any(target_os = "linux", target_os = "android"))]
mod os {
    use std::os::raw::{c_int, c_long, c_void};

    const PROT_READ_WRITE: c_int = 1 | 2;
    const MAP_PRIVATE: c_int = 2;
    const MAP_ANONYMOUS: c_int = 0x20;
    /// What mapping functions return on failure.
    const MAP_FAILED: *mut c_void = !0 as *mut c_void;
    /// The page size that mappings are aligned to at least.
    pub(crate) const PAGE: usize = 4096;

    extern "C" {
        fn mmap(addr: *mut c_void, len: usize, prot: c_int, flags: c_int, fd: c_int, offset: c_long) -> *mut c_void;
        fn munmap(addr: *mut c_void, len: usize) -> c_int;
        fn mremap(addr: *mut c_void, old_len: usize, new_len: usize, flags: c_int, ...) -> *mut c_void;
    }

    /// `len` fresh zeroed bytes, page-aligned; null when the system refuses.
    pub(crate) unsafe fn map(len: usize) -> *mut u8 {
        // SAFETY: an anonymous private mapping touches no existing memory.
        let at = unsafe { mmap(std::ptr::null_mut(), len, PROT_READ_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) };
        if at == MAP_FAILED {
            std::ptr::null_mut()
        } else {
            at as *mut u8
        }
    }

    /// Unmaps the `len` bytes mapped at `at`.
    pub(crate) unsafe fn unmap(at: *mut u8, len: usize) {
        // SAFETY: the caller passes a mapping of its own, whole.
        unsafe { munmap(at as *mut c_void, len) };
    }

    /// The mapping of `old` bytes at `at` grown or shrunk to `new` bytes,
    /// moved if need be; null, with the old one intact, when refused.
    pub(crate) unsafe fn remap(at: *mut u8, old: usize, new: usize) -> *mut u8 {
        const MREMAP_MAYMOVE: c_int = 1;
        // SAFETY: `at` is a mapping of `old` bytes of the caller's own.
        let moved = unsafe { mremap(at as *mut c_void, old, new, MREMAP_MAYMOVE) };
        if moved == MAP_FAILED {
            std::ptr::null_mut()
        } else {
            moved as *mut u8
        }
    }
}

/// Whether a block of `layout` is mapped on its own.
#[cfg(any(target_os = "linux", target_os = "android"))]
#[inline(always)]
fn mapped(layout: &Layout) -> bool {
    layout.size() >= LARGE && layout.align() <= os::PAGE
}

/// Elsewhere every block is the system allocator's.
#[cfg(not(any(target_os = "linux", target_os = "android")))]
#[inline(always)]
fn mapped(_: &Layout) -> bool {
    false
}

// SAFETY: every block is either the system allocator's, with its layout, or
// a mapping of exactly its size, and `mapped` tells the two apart from the
// layout alone, which the caller passes unchanged to `dealloc` and `realloc`.
unsafe impl GlobalAlloc for Pages {
    #[inline(always)]
    unsafe fn alloc(&self, layout: Layout) -> *mut u8 {
        #[cfg(any(target_os = "linux", target_os = "android"))]
        if mapped(&layout) {
            // SAFETY: a fresh mapping.
            return unsafe { os::map(layout.size()) };
        }
        // SAFETY: the caller's contract, passed on.
        unsafe { System.alloc(layout) }
    }

    #[inline(always)]
    unsafe fn alloc_zeroed(&self, layout: Layout) -> *mut u8 {
        #[cfg(any(target_os = "linux", target_os = "android"))]
        if mapped(&layout) {
            // SAFETY: a fresh mapping, which the system zeroes.
            return unsafe { os::map(layout.size()) };
        }
        // SAFETY: the caller's contract, passed on.
        unsafe { System.alloc_zeroed(layout) }
    }

    #[inline(always)]
    unsafe fn dealloc(&self, ptr: *mut u8, layout: Layout) {
        #[cfg(any(target_os = "linux", target_os = "android"))]
        if mapped(&layout) {
            // SAFETY: `ptr` is the mapping `alloc` made for this layout.
            return unsafe { os::unmap(ptr, layout.size()) };
        }
        // SAFETY: the caller's contract, passed on.
        unsafe { System.dealloc(ptr, layout) }
    }

    unsafe fn realloc(&self, ptr: *mut u8, layout: Layout, new_size: usize) -> *mut u8 {
        // SAFETY (the whole body): the caller's contract: `ptr` is a block of
        // `layout`, and `new_size` rounded to the alignment does not overflow.
        unsafe {
            let new_layout = Layout::from_size_align_unchecked(new_size, layout.align());
            match (mapped(&layout), mapped(&new_layout)) {
                (false, false) => System.realloc(ptr, layout, new_size),
                #[cfg(any(target_os = "linux", target_os = "android"))]
                (true, true) => os::remap(ptr, layout.size(), new_size),
                _ => {
                    // Across the threshold: a new block, the contents copied.
                    let moved = self.alloc(new_layout);
                    if !moved.is_null() {
                        std::ptr::copy_nonoverlapping(ptr, moved, layout.size().min(new_size));
                        self.dealloc(ptr, layout);
                    }
                    moved
                }
            }
        }
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn blocks_keep_their_contents_across_the_threshold() {
        // Grown from small to mapped, within the mapping, then shrunk back.
        let mut values: Vec<u64> = Vec::new();
        for i in 0..(3 * LARGE / 8) as u64 {
            values.push(i);
        }
        assert!(values.capacity() * 8 >= LARGE);
        values.truncate(100);
        values.shrink_to_fit();
        assert!(values.iter().enumerate().all(|(i, v)| *v == i as u64));
        let zeroed = vec![0u8; 2 * LARGE];
        assert!(zeroed.iter().all(|b| *b == 0));
    }
}
