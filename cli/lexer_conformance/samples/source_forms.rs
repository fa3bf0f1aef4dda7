#!/usr/bin/env run-cargo-script
//! A source file in the forms the compiler reads before it tokenizes: a byte
//! order mark, a first line `#!`, CRLF line ends; identifiers in Unicode
//! (combining marks, composed as the compiler composes them).
/** Block doc
 * over CRLF lines. */
fn résumé<'é, 'r#fn>(x: &'é str) -> &'r#fn str {
    let लंच = ("line\
      continued", r"raw
text", b"\xff", c"\xff\u{e9}é");
    let _ = (r#match, Å, a‍b, '\u{10FFFF}', "x"suffix, 1_u8);
    x
}
