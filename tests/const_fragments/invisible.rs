//! A proc macro whose output holds invisible groups of its own making:
//! `#[invisible::wrap]` hands its item on with the leading attributes as they
//! are and the rest in one invisible group, in which each top-level tree but
//! punctuation (which would no longer join, as in `->`) is in an invisible
//! group of its own.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, TokenStream, TokenTree};

#[proc_macro_attribute]
pub fn wrap(_args: TokenStream, item: TokenStream) -> TokenStream {
    let mut trees = item.into_iter().peekable();
    let mut out = TokenStream::new();
    while let Some(TokenTree::Punct(hash)) = trees.peek().cloned() {
        if hash.as_char() != '#' {
            break;
        }
        out.extend(trees.next());
        out.extend(trees.next());
    }
    let rest: TokenStream = trees
        .map(|tree| match tree {
            TokenTree::Punct(_) => tree,
            _ => TokenTree::Group(Group::new(Delimiter::None, TokenStream::from(tree))),
        })
        .collect();
    out.extend([TokenTree::Group(Group::new(Delimiter::None, rest))]);
    out
}
