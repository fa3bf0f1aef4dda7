//! The environment as a host build reads it. Every read is declared to
//! cargo (`rerun-if-env-changed`), so that the build script reruns when,
//! and only when, something it read changes.

// Index loops and pushes rather than iterator adapters and `vec![]`: each
// of those is more code that every clean build compiles.
#![allow(clippy::vec_init_then_push)]

use super::text;
use std::env;
use std::ffi::{OsStr, OsString};
use std::path::Path;

/// Prints the instruction `cargo:KEY=VALUE` (`key` with its `=`). Every
/// `cargo:` line goes through here: each `println!` of another shape is
/// more formatting code in the script.
pub fn cargo(key: &str, value: &str) {
    println!("cargo:{}{}", key, value);
}

/// Declares `name` to cargo and reads it; `None` if unset.
fn declared(name: &str) -> Option<OsString> {
    cargo("rerun-if-env-changed=", name);
    env::var_os(name)
}

/// Reads `name` and declares it. An empty value counts as unset.
pub fn var(name: &str) -> Option<OsString> {
    match declared(name) {
        Some(value) if !value.is_empty() => Some(value),
        _ => None,
    }
}

/// The host triple cargo builds for (`HOST`; a host build's `TARGET` is the
/// same).
pub fn host_triple() -> String {
    match env::var_os("HOST") {
        Some(host) => host.to_string_lossy().into_owned(),
        None => String::new(),
    }
}

/// `name` for a host build, with the precedence of the `cc` crate:
/// `NAME_<host>`, `NAME_<host with underscores>`, `HOST_NAME`, `NAME`.
/// Returns the value and the variable that held it. For a program an empty
/// value counts as unset (the default is meant); for flags it is set, so
/// that an empty `HOST_CXXFLAGS` replaces `CXXFLAGS`.
pub fn host_var(name: &str, empty_is_set: bool) -> Option<(OsString, String)> {
    let host = host_triple();
    let underscored = text::underscored(&host);
    for form in 0..4 {
        let mut candidate = String::from(if form == 2 { "HOST_" } else { "" });
        candidate.push_str(name);
        if form < 2 {
            candidate.push('_');
            candidate.push_str(if form == 0 { &host } else { &underscored });
        }
        if let Some(value) = declared(&candidate) {
            if empty_is_set || !value.is_empty() {
                return Some((value, candidate));
            }
        }
    }
    None
}

/// A variable's words: a value that is as a whole an existing file is one
/// word (a path with spaces), anything else splits at white space.
pub fn words(value: &OsStr) -> Vec<OsString> {
    if Path::new(value).is_file() {
        let mut words = Vec::new();
        words.push(value.to_os_string());
        return words;
    }
    text::split(&value.to_string_lossy())
}
