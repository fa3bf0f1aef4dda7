//! Small text helpers for the build scripts' short texts (triples, file
//! names, messages). Plain scans: the standard library's substring search
//! and iterator adapters would be a large part of the code a build script
//! compiles in every clean build, for texts of a few dozen bytes.

use std::ffi::OsString;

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
    find(text, needle).is_some()
}

/// `triple` with `_` for every `-`, as in `CXX_x86_64_unknown_linux_gnu`.
pub fn underscored(triple: &str) -> String {
    let mut name = String::with_capacity(triple.len());
    for c in triple.chars() {
        name.push(if c == '-' { '_' } else { c });
    }
    name
}

/// `text` split at white space.
pub fn split(text: &str) -> Vec<OsString> {
    let mut out = Vec::new();
    for word in text.split_whitespace() {
        out.push(OsString::from(word));
    }
    out
}

/// The architecture a target triple starts with (`i686` of
/// `i686-pc-windows-msvc`).
pub fn arch(triple: &str) -> &str {
    match find(triple, "-") {
        Some(at) => &triple[..at],
        None => triple,
    }
}
