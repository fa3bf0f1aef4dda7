//! The cheapest macros that do what a true toolgate selector does, so that
//! the benchmarks can tell toolgate's own cost from the compiler's.
//!
//! Both outputs are parsed from text: one call into the compiler's lexer
//! measured cheaper than building the same tokens one at a time (about 88,600
//! against 93,900 user-space instructions per `keep` invocation, 33,300
//! against 33,500 per `truth`).

extern crate proc_macro;

use proc_macro::TokenStream;

/// Ignores its arguments and puts `#[allow(clippy::incompatible_msrv)]` in
/// front of the item, as `#[toolgate::since(1.34)]` does on a compiler that
/// is 1.34 or later.
#[proc_macro_attribute]
pub fn keep(_args: TokenStream, item: TokenStream) -> TokenStream {
    let mut out: TokenStream = "#[allow(clippy::incompatible_msrv)]".parse().unwrap();
    out.extend([item]);
    out
}

/// Ignores its input and expands to `true`, as a true `toolgate::cfg!` does.
#[proc_macro]
pub fn truth(_input: TokenStream) -> TokenStream {
    "true".parse().unwrap()
}
