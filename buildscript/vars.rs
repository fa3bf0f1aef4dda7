//! The environment as a host build reads it. Every read is declared to
//! cargo (`rerun-if-env-changed`), so that the build script reruns when,
//! and only when, something it read changes. Values are kept (leaked) as
//! the build scripts keep every text.

// One-character texts pushed as `&str`, and matches rather than
// `unwrap_or`: `String::push` (its UTF-8 encoder) and each `unwrap_or`
// type are more generics for every clean build to compile.
#![allow(clippy::single_char_add_str, clippy::manual_unwrap_or, clippy::manual_unwrap_or_default)]

use super::text::{self, keep};
use std::env;
use std::ffi::OsStr;
use std::path::Path;

/// Prints the instruction `cargo:KEY=VALUE` (`key` with its `=`). Every
/// `cargo:` line goes through here: each `println!` of another shape is
/// more formatting code in the script.
pub fn cargo(key: &str, value: &str) {
    println!("cargo:{}{}", key, value);
}

/// Reads `name` without declaring it (what cargo itself sets); `None` if
/// unset.
pub fn os_var(name: &str) -> Option<&'static OsStr> {
    match env::var_os(name) {
        Some(value) => Some(text::keep_os(value)),
        None => None,
    }
}

/// Declares `name` to cargo and reads it; `None` if unset.
fn declared(name: &str) -> Option<&'static OsStr> {
    cargo("rerun-if-env-changed=", name);
    os_var(name)
}

/// Reads `name` and declares it. An empty value counts as unset.
pub fn var(name: &str) -> Option<&'static OsStr> {
    match declared(name) {
        Some(value) if !value.is_empty() => Some(value),
        _ => None,
    }
}

/// The host triple cargo builds for (`HOST`; a host build's `TARGET` is the
/// same).
pub fn host_triple() -> &'static str {
    match os_var("HOST") {
        Some(host) => text::lossy(host),
        None => "",
    }
}

/// `name` for a host build, with the precedence of the `cc` crate:
/// `NAME_<host>`, `NAME_<host with underscores>`, `HOST_NAME`, `NAME`.
/// Returns the value and the variable that held it. For a program an empty
/// value counts as unset (the default is meant); for flags it is set, so
/// that an empty `HOST_CXXFLAGS` replaces `CXXFLAGS`.
pub fn host_var(name: &str, empty_is_set: bool) -> Option<(&'static OsStr, &'static str)> {
    let host = host_triple();
    let underscored = text::underscored(host);
    for form in 0..4usize {
        let candidate = text::text(if form == 2 { "HOST_" } else { "" });
        candidate.push_str(name);
        if form < 2 {
            candidate.push_str("_");
            candidate.push_str(if form == 0 { host } else { underscored });
        }
        let candidate = keep(candidate);
        if let Some(value) = declared(candidate) {
            if empty_is_set || !value.is_empty() {
                return Some((value, candidate));
            }
        }
    }
    None
}

/// A variable's words: a value that is as a whole an existing file is one
/// word (a path with spaces), anything else splits at white space.
pub fn words(value: &'static OsStr) -> &'static [&'static OsStr] {
    if Path::new(value).is_file() {
        let words = text::list();
        words.push(value);
        return words;
    }
    text::split(text::lossy(value))
}
