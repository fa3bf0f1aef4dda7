//! `toolgate_lexdump::dump!(N)` tokenizes file number N of the list named by
//! TOOLGATE_LEXDUMP_LIST with the compiler's own `str::parse::<TokenStream>()`
//! and appends the tokens to the file named by TOOLGATE_LEXDUMP_OUT, in the
//! format that `toolgate_lexcheck` compares with the native lexer's:
//!
//! ```text
//! @file N            tokens follow, one a line, then @end
//! I name             an identifier, `r#` kept
//! P c J|A            a punctuation character and its spacing
//! L text             a literal's source text; `\` `\n` `\r` escaped
//! ( ... )            a group: `(` `[` `{`, or `«` for an invisible one,
//!                    its tokens, then the closing delimiter
//! @reject N reason   the compiler refused the file
//! ```
//!
//! A file the compiler refuses with a diagnostic but still tokenizes is
//! dumped like the others; the run reads the diagnostics separately.
extern crate proc_macro;

use proc_macro::{Delimiter, Spacing, TokenStream, TokenTree};
use std::fs::{File, OpenOptions};
use std::io::Write;
use std::sync::{Mutex, OnceLock};

fn list() -> &'static Vec<String> {
    static LIST: OnceLock<Vec<String>> = OnceLock::new();
    LIST.get_or_init(|| {
        let path = std::env::var("TOOLGATE_LEXDUMP_LIST").expect("TOOLGATE_LEXDUMP_LIST is not set");
        std::fs::read_to_string(path).expect("cannot read the file list").lines().map(String::from).collect()
    })
}

fn out() -> &'static Mutex<File> {
    static OUT: OnceLock<Mutex<File>> = OnceLock::new();
    OUT.get_or_init(|| {
        let path = std::env::var("TOOLGATE_LEXDUMP_OUT").expect("TOOLGATE_LEXDUMP_OUT is not set");
        Mutex::new(OpenOptions::new().create(true).append(true).open(path).expect("cannot open the dump"))
    })
}

fn escaped(text: &str, out: &mut String) {
    for c in text.chars() {
        match c {
            '\\' => out.push_str("\\\\"),
            '\n' => out.push_str("\\n"),
            '\r' => out.push_str("\\r"),
            _ => out.push(c),
        }
    }
}

fn dump_stream(stream: TokenStream, out: &mut String) {
    for tree in stream {
        match tree {
            TokenTree::Group(g) => {
                let (open, close) = match g.delimiter() {
                    Delimiter::Parenthesis => ("(", ")"),
                    Delimiter::Brace => ("{", "}"),
                    Delimiter::Bracket => ("[", "]"),
                    Delimiter::None => ("«", "»"),
                };
                out.push_str(open);
                out.push('\n');
                dump_stream(g.stream(), out);
                out.push_str(close);
                out.push('\n');
            }
            TokenTree::Ident(i) => {
                out.push_str("I ");
                out.push_str(&i.to_string());
                out.push('\n');
            }
            TokenTree::Punct(p) => {
                out.push_str("P ");
                out.push(p.as_char());
                out.push_str(if p.spacing() == Spacing::Joint { " J\n" } else { " A\n" });
            }
            TokenTree::Literal(l) => {
                out.push_str("L ");
                escaped(&l.to_string(), out);
                out.push('\n');
            }
        }
    }
}

#[proc_macro]
pub fn dump(input: TokenStream) -> TokenStream {
    let index: usize = input.to_string().trim().parse().expect("dump! takes a file number");
    let path = &list()[index];
    let mut record = String::new();
    match std::fs::read(path).map(String::from_utf8) {
        Err(e) => record.push_str(&format!("@reject {index} cannot read: {e}\n")),
        Ok(Err(_)) => record.push_str(&format!("@reject {index} not UTF-8\n")),
        Ok(Ok(text)) => match std::panic::catch_unwind(|| text.parse::<TokenStream>()) {
            Ok(Ok(stream)) => {
                record.push_str(&format!("@file {index}\n"));
                dump_stream(stream, &mut record);
                record.push_str("@end\n");
            }
            Ok(Err(e)) => record.push_str(&format!("@reject {index} {}\n", e.to_string().replace('\n', " "))),
            Err(_) => record.push_str(&format!("@reject {index} fatal lexer error\n")),
        },
    }
    out().lock().unwrap().write_all(record.as_bytes()).expect("cannot write the dump");
    TokenStream::new()
}
