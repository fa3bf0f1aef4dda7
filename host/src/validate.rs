//! Checks of what the core passes in, made before it reaches `proc_macro`,
//! whose constructors panic on what they refuse.

use crate::abi::{Str, KIND_GROUP, KIND_IDENT, KIND_LITERAL, KIND_PUNCT};
use crate::tables::Tables;
use proc_macro::TokenTree;
use std::panic::{self, AssertUnwindSafe};
use std::{ptr, str};

/// Runs `make`, which hands core-supplied text to the compiler; a panic
/// there is recorded as a fault of `callback` and gives `None`.
pub(crate) fn guarded<R>(t: &mut Tables, callback: &str, make: impl FnOnce() -> R) -> Option<R> {
    match panic::catch_unwind(AssertUnwindSafe(make)) {
        Ok(value) => Some(value),
        Err(payload) => {
            let message = match payload.downcast_ref::<&str>() {
                Some(message) => message.to_string(),
                None => match payload.downcast_ref::<String>() {
                    Some(message) => message.clone(),
                    None => "no message".to_string(),
                },
            };
            t.record(callback, format!("panicked: {}", message));
            None
        }
    }
}

/// Text the core passes in: borrowed for the call, and UTF-8.
///
/// # Safety
///
/// Unless `s.len` is 0 or `s.ptr` null, `s` must point at `s.len` readable
/// bytes that stay unchanged while the returned text is used.
pub(crate) unsafe fn text<'a>(t: &mut Tables, callback: &str, s: Str) -> Option<&'a str> {
    if s.len == 0 {
        return Some("");
    }
    if s.ptr.is_null() {
        t.record(callback, "null text".to_string());
        return None;
    }
    // SAFETY: the caller vouches for `s.len` bytes at `s.ptr`. (A raw slice
    // made and borrowed skips the checks `slice::from_raw_parts` makes in the
    // unoptimised builds proc macros get.)
    let bytes = unsafe { &*ptr::slice_from_raw_parts(s.ptr, s.len) };
    match str::from_utf8(bytes) {
        Ok(text) => Some(text),
        Err(_) => {
            t.record(callback, "text is not UTF-8".to_string());
            None
        }
    }
}

/// Whether `text` is an ASCII identifier or keyword, which `Ident::new`
/// takes for certain: letters, digits and `_`, not starting with a digit.
pub(crate) fn is_ascii_identifier(text: &str) -> bool {
    let bytes = text.as_bytes();
    let mut i = 0;
    // Byte ranges matched in place: the `u8` helpers are calls of their own
    // at opt-level 0.
    while i < bytes.len() {
        match bytes[i] {
            b'a'..=b'z' | b'A'..=b'Z' | b'_' => {}
            b'0'..=b'9' if i > 0 => {}
            _ => return false,
        }
        i += 1;
    }
    i > 0
}

/// Whether `text` may be a non-raw identifier with non-ASCII letters, by a
/// looser rule than the compiler's: `Ident::new` decides, under a guard.
pub(crate) fn is_unicode_identifier(text: &str) -> bool {
    let mut chars = text.chars();
    match chars.next() {
        Some(first) if first == '_' || first.is_alphabetic() => {}
        _ => return false,
    }
    chars.all(|c| c == '_' || c.is_alphanumeric())
}

pub(crate) fn is_punct_char(ch: u32) -> bool {
    matches!(
        ch as u8,
        b'=' | b'<'
            | b'>'
            | b'!'
            | b'~'
            | b'+'
            | b'-'
            | b'*'
            | b'/'
            | b'%'
            | b'^'
            | b'&'
            | b'|'
            | b'@'
            | b'.'
            | b','
            | b';'
            | b':'
            | b'#'
            | b'$'
            | b'?'
            | b'\''
    ) && ch < 0x80
}

#[inline(always)]
pub(crate) fn kind_of(token: &TokenTree) -> u8 {
    match token {
        TokenTree::Group(_) => KIND_GROUP,
        TokenTree::Ident(_) => KIND_IDENT,
        TokenTree::Punct(_) => KIND_PUNCT,
        TokenTree::Literal(_) => KIND_LITERAL,
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn identifiers_are_told_from_other_text() {
        // (text, ASCII identifier, non-ASCII candidate)
        for (text, ascii, unicode) in [
            ("x", true, true),
            ("_", true, true),
            ("_0", true, true),
            ("fn", true, true),
            ("r2d2", true, true),
            ("Zz_9", true, true),
            ("0", false, false),
            ("9lives", false, false),
            ("", false, false),
            ("a-b", false, false),
            ("a b", false, false),
            ("r#x", false, false),
            ("é", false, true),
            ("naïve", false, true),
            ("1é", false, false),
            ("a\u{2028}", false, false),
        ] {
            assert_eq!(is_ascii_identifier(text), ascii, "{:?}", text);
            assert_eq!(is_unicode_identifier(text), unicode, "{:?}", text);
        }
    }

    #[test]
    fn only_rusts_punctuation_characters_pass() {
        for ch in "=<>!~+-*/%^&|@.,;:#$?'".chars() {
            assert!(is_punct_char(ch as u32), "{:?}", ch);
        }
        // Others, and code points whose low byte is a punctuation character.
        for ch in ['a', '(', '"', '\\', '`', '_', ' ', '\u{13d}', '\u{100}'] {
            assert!(!is_punct_char(ch as u32), "{:?}", ch);
        }
        assert!(!is_punct_char(0x1_003d));
    }
}
