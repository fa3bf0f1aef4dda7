//! Version selectors in plain Rust, decided against a fixed compiler (stable
//! 1.95.0): `peer::cfg!(all(since(1.34), not(nightly)))` expands to `true` or
//! `false`, `#[peer::since(1.34)]` keeps the item (behind
//! `#[allow(clippy::incompatible_msrv)]`) or removes it, and
//! `#[peer::attr(since(1.31), const)]` makes a function `const` where the
//! selector holds.
//!
//! Selectors: `stable`, `stable(1.34)`, `beta`, `nightly`,
//! `nightly(2025-01-01)`, `since(..)` and `before(..)` with a release or a
//! date, `not(..)`, `any(..)`, `all(..)`. The tokens are read one by one
//! through `proc_macro`; a malformed selector is a `compile_error!` at the
//! offending token.

extern crate proc_macro;

use proc_macro::token_stream::IntoIter;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::iter::Peekable;

/// The compiler the selectors are decided against.
const MINOR: u16 = 95;
const PATCH: u16 = 0;
const CHANNEL: Channel = Channel::Stable;

const KEYWORDS: &str = "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";

#[allow(dead_code)]
#[derive(Clone, Copy, PartialEq)]
enum Channel {
    Stable,
    Beta,
    Nightly(Date),
    Dev,
}

#[derive(Clone, Copy, PartialEq, PartialOrd)]
struct Date {
    year: u16,
    month: u8,
    day: u8,
}

#[derive(Clone, Copy)]
struct Release {
    minor: u16,
    patch: Option<u16>,
}

enum Bound {
    Release(Release),
    Date(Date),
}

struct Error {
    span: Span,
    message: String,
}

impl Error {
    fn new(span: Span, message: &str) -> Error {
        Error { span, message: message.to_string() }
    }

    fn into_compile_error(self) -> TokenStream {
        let mut ident = Ident::new("compile_error", self.span);
        ident.set_span(self.span);
        let mut bang = Punct::new('!', Spacing::Alone);
        bang.set_span(self.span);
        let mut message = Literal::string(&self.message);
        message.set_span(self.span);
        let mut group = Group::new(Delimiter::Parenthesis, TokenTree::Literal(message).into());
        group.set_span(self.span);
        [TokenTree::Ident(ident), TokenTree::Punct(bang), TokenTree::Group(group)].into_iter().collect()
    }
}

type Tokens = Peekable<IntoIter>;

/// `true` or `false` by the selector.
#[proc_macro]
pub fn cfg(input: TokenStream) -> TokenStream {
    let mut tokens = input.into_iter().peekable();
    let result = selector(&mut tokens).and_then(|value| end(&mut tokens).map(|()| value));
    match result {
        Ok(value) => TokenTree::Ident(Ident::new(if value { "true" } else { "false" }, Span::call_site())).into(),
        Err(error) => error.into_compile_error(),
    }
}

/// Keeps the item on the given release or date and later.
#[proc_macro_attribute]
pub fn since(args: TokenStream, item: TokenStream) -> TokenStream {
    let mut tokens = args.into_iter().peekable();
    let result = bound(&mut tokens, Span::call_site()).and_then(|bound| end(&mut tokens).map(|()| bound));
    match result {
        Ok(bound) if at_or_after(&bound) => {
            let mut output: TokenStream = "#[allow(clippy::incompatible_msrv)]".parse().unwrap();
            output.extend([item]);
            output
        }
        Ok(_) => TokenStream::new(),
        Err(error) => error.into_compile_error(),
    }
}

/// `attr(selector, const)`: the item with `const` in front of its `fn` where
/// the selector holds, as it is elsewhere.
#[proc_macro_attribute]
pub fn attr(args: TokenStream, item: TokenStream) -> TokenStream {
    let mut tokens = args.into_iter().peekable();
    let result = selector(&mut tokens).and_then(|value| {
        match tokens.next() {
            Some(TokenTree::Punct(comma)) if comma.as_char() == ',' => {}
            Some(other) => return Err(Error::new(other.span(), "expected `,`")),
            None => return Err(Error::new(Span::call_site(), "expected `,`")),
        }
        match tokens.next() {
            Some(TokenTree::Ident(word)) if word.to_string() == "const" => end(&mut tokens).map(|()| value),
            Some(other) => Err(Error::new(other.span(), "expected `const`")),
            None => Err(Error::new(Span::call_site(), "expected `const`")),
        }
    });
    match result {
        Ok(true) => {
            let mut trees: Vec<TokenTree> = item.into_iter().collect();
            match trees.iter().position(|tree| matches!(tree, TokenTree::Ident(word) if word.to_string() == "fn")) {
                Some(at) => {
                    trees.insert(at, TokenTree::Ident(Ident::new("const", Span::call_site())));
                    trees.into_iter().collect()
                }
                None => Error::new(Span::call_site(), "only allowed on a fn item").into_compile_error(),
            }
        }
        Ok(false) => item,
        Err(error) => error.into_compile_error(),
    }
}

fn selector(tokens: &mut Tokens) -> Result<bool, Error> {
    let keyword = match tokens.next() {
        Some(TokenTree::Ident(ident)) => ident,
        Some(other) => return Err(Error::new(other.span(), KEYWORDS)),
        None => return Err(Error::new(Span::call_site(), KEYWORDS)),
    };
    match keyword.to_string().as_str() {
        "stable" => match optional_paren(tokens) {
            None => Ok(CHANNEL == Channel::Stable),
            Some(group) => {
                let wanted = inside(&group, release)?;
                Ok(CHANNEL == Channel::Stable && wanted.minor == MINOR && wanted.patch.map_or(true, |p| p == PATCH))
            }
        },
        "beta" => Ok(CHANNEL == Channel::Beta),
        "nightly" => match optional_paren(tokens) {
            None => Ok(matches!(CHANNEL, Channel::Nightly(_) | Channel::Dev)),
            Some(group) => {
                let wanted = inside(&group, date)?;
                Ok(CHANNEL == Channel::Nightly(wanted))
            }
        },
        "since" => Ok(at_or_after(&inside(&paren(tokens, &keyword)?, bound)?)),
        "before" => Ok(!at_or_after(&inside(&paren(tokens, &keyword)?, bound)?)),
        "not" => Ok(!inside(&paren(tokens, &keyword)?, |tokens, _| selector(tokens))?),
        "any" => Ok(list(&paren(tokens, &keyword)?)?.contains(&true)),
        "all" => Ok(!list(&paren(tokens, &keyword)?)?.contains(&false)),
        _ => Err(Error::new(keyword.span(), KEYWORDS)),
    }
}

/// The selectors of `any(..)` or `all(..)`, comma-separated, one trailing
/// comma allowed.
fn list(group: &Group) -> Result<Vec<bool>, Error> {
    let mut tokens = group.stream().into_iter().peekable();
    let mut values = Vec::new();
    while tokens.peek().is_some() {
        values.push(selector(&mut tokens)?);
        match tokens.next() {
            None => break,
            Some(TokenTree::Punct(comma)) if comma.as_char() == ',' => {}
            Some(other) => return Err(Error::new(other.span(), "expected `,`")),
        }
    }
    Ok(values)
}

/// Reads the contents of `group` with `read`, then an optional trailing comma
/// and the end of the group.
fn inside<T>(group: &Group, read: impl FnOnce(&mut Tokens, Span) -> Result<T, Error>) -> Result<T, Error> {
    let mut tokens = group.stream().into_iter().peekable();
    let value = read(&mut tokens, group.span())?;
    if let Some(TokenTree::Punct(comma)) = tokens.peek() {
        if comma.as_char() == ',' {
            tokens.next();
        }
    }
    end(&mut tokens).map(|()| value)
}

fn end(tokens: &mut Tokens) -> Result<(), Error> {
    match tokens.next() {
        None => Ok(()),
        Some(extra) => Err(Error::new(extra.span(), "unexpected token")),
    }
}

fn paren(tokens: &mut Tokens, keyword: &Ident) -> Result<Group, Error> {
    match tokens.next() {
        Some(TokenTree::Group(group)) if group.delimiter() == Delimiter::Parenthesis => Ok(group),
        Some(other) => Err(Error::new(other.span(), "expected `(`")),
        None => Err(Error::new(keyword.span(), &format!("expected `(` after `{}`", keyword))),
    }
}

fn optional_paren(tokens: &mut Tokens) -> Option<Group> {
    match tokens.peek() {
        Some(TokenTree::Group(group)) if group.delimiter() == Delimiter::Parenthesis => {}
        _ => return None,
    }
    match tokens.next() {
        Some(TokenTree::Group(group)) => Some(group),
        _ => None,
    }
}

/// A release (`1.34` or `1.34.2`) or a date (`2025-01-01`): a first literal
/// with a `.` starts a release.
fn bound(tokens: &mut Tokens, span: Span) -> Result<Bound, Error> {
    let is_release = match tokens.peek() {
        Some(TokenTree::Literal(literal)) => {
            let text = literal.to_string();
            if !text.starts_with(|c: char| c.is_ascii_digit()) {
                return Err(Error::new(
                    span,
                    "expected rustc release number like 1.85, or nightly date like 2025-01-01",
                ));
            }
            text.contains('.')
        }
        _ => return Err(Error::new(span, "expected rustc release number like 1.85, or nightly date like 2025-01-01")),
    };
    if is_release {
        release(tokens, span).map(Bound::Release)
    } else {
        date(tokens, span).map(Bound::Date)
    }
}

fn release(tokens: &mut Tokens, span: Span) -> Result<Release, Error> {
    const MESSAGE: &str = "expected rustc release number, like 1.31";
    let first = literal(tokens).ok_or_else(|| Error::new(span, MESSAGE))?;
    let minor = first.strip_prefix("1.").and_then(number).ok_or_else(|| Error::new(span, MESSAGE))?;
    let patch = match tokens.peek() {
        Some(TokenTree::Punct(dot)) if dot.as_char() == '.' => {
            tokens.next();
            let text = literal(tokens).ok_or_else(|| Error::new(span, MESSAGE))?;
            Some(number(&text).ok_or_else(|| Error::new(span, MESSAGE))?)
        }
        _ => None,
    };
    Ok(Release { minor, patch })
}

fn date(tokens: &mut Tokens, span: Span) -> Result<Date, Error> {
    const MESSAGE: &str = "expected nightly date, like 2025-01-01";
    let mut parts = [0u16; 3];
    for (i, part) in parts.iter_mut().enumerate() {
        if i > 0 {
            match tokens.next() {
                Some(TokenTree::Punct(dash)) if dash.as_char() == '-' => {}
                _ => return Err(Error::new(span, MESSAGE)),
            }
        }
        let text = literal(tokens).ok_or_else(|| Error::new(span, MESSAGE))?;
        *part = number(&text).ok_or_else(|| Error::new(span, MESSAGE))?;
    }
    let [year, month, day] = parts;
    if !(1..=12).contains(&month) || !(1..=31).contains(&day) {
        return Err(Error::new(span, MESSAGE));
    }
    Ok(Date { year, month: month as u8, day: day as u8 })
}

/// The text of the next token if it is a literal.
fn literal(tokens: &mut Tokens) -> Option<String> {
    match tokens.next() {
        Some(TokenTree::Literal(literal)) => Some(literal.to_string()),
        _ => None,
    }
}

/// A plain decimal number.
fn number(text: &str) -> Option<u16> {
    if text.is_empty() || !text.bytes().all(|b| b.is_ascii_digit()) {
        return None;
    }
    text.parse().ok()
}

fn at_or_after(bound: &Bound) -> bool {
    match bound {
        Bound::Release(release) => (MINOR, PATCH) >= (release.minor, release.patch.unwrap_or(0)),
        Bound::Date(date) => match CHANNEL {
            Channel::Stable | Channel::Beta => false,
            Channel::Nightly(today) => today >= *date,
            Channel::Dev => true,
        },
    }
}
