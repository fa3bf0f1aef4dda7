//! Small text helpers for the build scripts' short texts (triples, file
//! names, messages). Plain byte scans: the standard library's patterns,
//! searchers and iterator adapters would be a large part of the code a
//! build script compiles in every clean build, for texts of a few dozen
//! bytes. The build scripts slice with `a..b` ranges only (`&text[0..at]`,
//! not `&text[..at]`): each kind of range is another generic of its own.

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
pub fn underscored(triple: &str) -> String {
    let mut name = String::with_capacity(triple.len());
    for &byte in triple.as_bytes() {
        name.push(if byte == b'-' { '_' } else { char::from(byte) });
    }
    // Not ASCII: a triple never is, but keep the text as it was.
    if name.len() != triple.len() {
        return String::from(triple);
    }
    name
}

/// `text` split at white space.
pub fn split(text: &str) -> Vec<OsString> {
    let bytes = text.as_bytes();
    let mut words = Vec::new();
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
            words.push(OsString::from(&text[start..at]));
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
