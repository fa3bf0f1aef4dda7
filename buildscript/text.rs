//! The build scripts' texts and the helpers for their short texts
//! (triples, file names, messages).
//!
//! Every text, word, path, list and command a build script makes is
//! leaked where it is made (`leak`): the process ends soon, and an owned
//! `String`, `Vec`, `OsString` or `Command` held across a call would give
//! that call a cleanup path that drops it, which every clean build
//! compiles. A text is put together as a leaked `&mut String` (`text`) and
//! then passed on as the `&'static str` that `keep` makes of it.
//!
//! Plain byte scans: the standard library's patterns, searchers and
//! iterator adapters would be a large part of the code a build script
//! compiles, for texts of a few dozen bytes. The build scripts slice with
//! `a..b` ranges only (`&text[0..at]`, not `&text[..at]`): each kind of
//! range is another generic of its own.

// One-character texts pushed as `&str`, and `matches!` rather than
// `is_some`: `String::push` (its UTF-8 encoder) and each `is_some` type are
// more code for every clean build to compile.
#![allow(clippy::single_char_add_str, clippy::redundant_pattern_matching)]

use std::ffi::{OsStr, OsString};
use std::fmt;
use std::io;
use std::mem::ManuallyDrop;
use std::path::Path;

/// `value`, leaked for the rest of the process: a plain `&mut` to it, with
/// no drop code (`Box::new` of the value itself would drop it if the
/// allocation failed).
pub fn leak<T>(value: T) -> &'static mut T {
    let boxed = Box::leak(Box::new(ManuallyDrop::new(value)));
    &mut *boxed
}

/// A text that starts as `start`, to put together and `keep`.
pub fn text(start: &str) -> &'static mut String {
    leak(String::from(start))
}

/// `text`, done.
pub fn keep(text: &'static mut String) -> &'static str {
    text
}

/// An empty list, leaked as texts are.
pub fn list<T>() -> &'static mut Vec<T> {
    leak(Vec::new())
}

/// `word`, leaked for the rest of the process.
pub fn keep_os(word: OsString) -> &'static OsStr {
    leak(word)
}

/// `dir` joined with `name`.
pub fn join(dir: &Path, name: &str) -> &'static Path {
    Path::new(keep_os(dir.join(name).into_os_string()))
}

/// Appends `word` as text (what is not Unicode replaced).
pub fn push_os(text: &mut String, word: &OsStr) {
    text.push_str(&ManuallyDrop::new(word.to_string_lossy()));
}

/// Appends `bytes` as text (what is not UTF-8 replaced).
pub fn push_bytes(text: &mut String, bytes: &[u8]) {
    text.push_str(&ManuallyDrop::new(String::from_utf8_lossy(bytes)));
}

/// Appends `value` as it displays. The values that messages show are
/// formatted here, in one place: each `format!` of another shape is more
/// code in the script.
pub fn push_display(text: &mut String, value: &dyn fmt::Display) {
    let _ = fmt::Write::write_fmt(text, format_args!("{}", value));
}

/// Appends `err` as it displays: through `format_args!`, as a `&dyn
/// Display` of the error itself would compile `io::Error`'s drop code (a
/// dozen functions) into its vtable.
pub fn push_io(text: &mut String, err: &io::Error) {
    push_display(text, &format_args!("{}", *err));
}

/// `word` as text, kept.
pub fn lossy(word: &OsStr) -> &'static str {
    let text = text("");
    push_os(text, word);
    keep(text)
}

/// Where `needle` first occurs in `text`.
pub fn find(text: &str, needle: &str) -> Option<usize> {
    let (text, needle) = (text.as_bytes(), needle.as_bytes());
    let mut at = 0;
    while at + needle.len() <= text.len() {
        if &text[at..at + needle.len()] == needle {
            return Some(at);
        }
        at += 1;
    }
    None
}

/// Whether `needle` occurs in `text`.
pub fn contains(text: &str, needle: &str) -> bool {
    matches!(find(text, needle), Some(_))
}

/// Whether `bytes` holds a NUL byte.
pub fn contains_nul(bytes: &[u8]) -> bool {
    let mut at = 0;
    while at < bytes.len() && bytes[at] != 0 {
        at += 1;
    }
    at < bytes.len()
}

/// Whether `text` starts with `prefix`.
pub fn starts_with(text: &str, prefix: &str) -> bool {
    text.len() >= prefix.len() && &text.as_bytes()[0..prefix.len()] == prefix.as_bytes()
}

/// Whether `text` ends with `suffix`.
pub fn ends_with(text: &str, suffix: &str) -> bool {
    text.len() >= suffix.len() && &text.as_bytes()[text.len() - suffix.len()..text.len()] == suffix.as_bytes()
}

/// `triple` with `_` for every `-`, as in `CXX_x86_64_unknown_linux_gnu`.
pub fn underscored(triple: &str) -> &'static str {
    let bytes = triple.as_bytes();
    let name = text("");
    let mut start = 0;
    for at in 0..bytes.len() {
        if bytes[at] == b'-' {
            name.push_str(&triple[start..at]);
            name.push_str("_");
            start = at + 1;
        }
    }
    name.push_str(&triple[start..bytes.len()]);
    keep(name)
}

/// `text` split at white space.
pub fn split(text: &'static str) -> &'static [&'static OsStr] {
    let bytes = text.as_bytes();
    let words = list();
    let mut at = 0;
    while at < bytes.len() {
        while at < bytes.len() && bytes[at].is_ascii_whitespace() {
            at += 1;
        }
        let start = at;
        while at < bytes.len() && !bytes[at].is_ascii_whitespace() {
            at += 1;
        }
        if at > start {
            words.push(OsStr::new(&text[start..at]));
        }
    }
    words
}

/// The architecture a target triple starts with (`i686` of
/// `i686-pc-windows-msvc`).
pub fn arch(triple: &str) -> &str {
    match find(triple, "-") {
        Some(at) => &triple[0..at],
        None => triple,
    }
}
