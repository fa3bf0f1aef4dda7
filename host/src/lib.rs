//! The host the C++ core runs on inside the compiler: the token operations of
//! `core/include/toolgate/toolgate.h`, answered with `proc_macro` values.
//!
//! Each invocation gets its own tables of trees, streams, iterators and spans;
//! a handle is an index into one of them plus one (0 is never valid), and a
//! slot is not reused within the invocation, so a released handle stays dead.
//! The core reads a stream in one call (`stream_read`, `group_read`): an
//! array of its top-level tokens with their kinds, texts, characters,
//! delimiters and spans, groups not entered, so that reading a token costs
//! no further call; a token gets a tree handle (`token_tree`) only when the
//! core passes it on. Streams are moved or appended, never copied token by
//! token.
//!
//! Proc macros are built unoptimised in cargo's default profile, so this code
//! is written to be cheap at opt-level 0: plain matches on the hot paths, no
//! closures or iterator chains, and messages formatted only on failure.
//!
//! Nothing may unwind into the core. Every callback is panic-free by
//! construction: handles are looked up with checked accesses, and arguments
//! are validated before they reach `proc_macro` (`Punct::new` and
//! `Ident::new` panic on text they refuse). A call the host cannot answer
//! records the fault and returns a harmless value, and the invocation's
//! output then becomes a `compile_error!` naming the fault. The one check
//! this host cannot make exactly, the compiler's own rule for non-ASCII
//! identifiers, runs inside `catch_unwind`, which costs too much to wrap
//! around every call.
//!
//! A crate of its own, so that cargo compiles it while toolgate's build
//! script compiles and runs; toolgate links the core and passes it in.
//!
//! | module | what |
//! |---|---|
//! | `abi` | the C ABI of toolgate.h: handles, texts, token records, the host table |
//! | `handles` | a table of one kind of handle, and the faults of bad handles |
//! | `tables` | one invocation's tables: trees, streams, iterators, spans, read tokens |
//! | `buffer` | the storage of the buffers that grow with the input, large ones mapped apart on Linux |
//! | `memory` | the allocations that grow with the input, failing softly |
//! | `room` | the fixed room on the stack for the reads' records and texts, the first trees read and stream handles |
//! | `read` | `stream_read` and `group_read`: a stream's trees as token records |
//! | `site` | the span of a path's leading `::`, by the edition of the crate compiled |
//! | `validate` | checks of what the core passes in before it reaches `proc_macro` |
//! | `callbacks` | the operations of the host table |
//! | `entry` | `expand`: one invocation, from the compiler's streams to its output |

// Every unsafe operation is in an `unsafe` block of its own with its reason,
// inside `unsafe fn`s too.
#![deny(unsafe_op_in_unsafe_fn)]

extern crate proc_macro;

mod abi;
mod buffer;
mod callbacks;
mod entry;
mod handles;
mod memory;
mod read;
mod room;
mod site;
mod tables;
mod validate;

pub use abi::{Host, MacroRecord, StreamId, ATTRIBUTE_MACRO, FUNCTION_MACRO};
pub use entry::{expand, Core, ExpandFn};
