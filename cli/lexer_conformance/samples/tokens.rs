//! Token forms whose tokenization the native lexer must share with the
//! compiler: literals, punctuation spacing, lifetimes, comments, nesting.
#![allow(dead_code)]

/// A doc comment with "quotes", a \backslash, a tab:	and 'single' quotes.
/** A block doc comment
 *  over two lines. */
fn literals<'a>(x: &'a str) -> (u8, f64) {
    let _ = (1.34.2, 1.0e10, 1e-3, 0x1F_u8, 0o17, 0b1010, 1_000i64, 2.5f32, 1., 1..2, 1...2);
    let _ = ("a\"b\\c", r"raw\n", r#"hash "quoted""#, r##"two "# hashes"##, b"bytes\x00", br#"raw bytes"#);
    let _ = ('c', '\'', '\u{1F600}', b'x', b'\n', c"c string", cr#"raw c"#, "multi
line");
    let _ = x as *const str as *mut str;
    /* nested /* block */ comment */
    let _ = a::<b>::c!(d => e, f -> g, h <= i, j >>= k, l &&= m, ..= n, ::o, #[p] q, $r, @s, ~t, ?u);
    let _ = 'label: loop { break 'label; };
    let _ = |y: &mut i32| { *y += 1; y != &0 || !true && false };
    let _ = r#type + r#match;
    let _ = [1; 2][0] + {3} + (4) + ((5)) + [[6]][0][0];
    (0, 0.0)
}
