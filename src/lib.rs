//! Keep, drop or decorate items according to the release number and channel
//! of the Rust compiler, the way `cfg` and `cfg_attr` do it for configuration
//! flags.
//!
//! ```
//! // Kept on 1.34 and later, dropped before.
//! #[toolgate::since(1.34)]
//! fn modern() -> &'static str { "1.34 or later" }
//!
//! // Attributes added only where the selector holds.
//! #[toolgate::attr(not(nightly), derive(Debug))]
//! struct Report;
//!
//! // A selector as a `bool` expression.
//! let channel = if toolgate::cfg!(nightly) { "nightly" } else { "stable or beta" };
//! # let _ = (modern(), channel);
//! ```
//!
//! # Selectors
//!
//! | Selector | Holds when the compiler is |
//! |---|---|
//! | `stable` | a stable release |
//! | `stable(1.34)`, `stable(1.34.2)` | that stable release (`1.34` matches every 1.34.x) |
//! | `beta` | a beta release |
//! | `nightly` | a nightly, or a dev build |
//! | `nightly(2025-01-01)` | the nightly built on that day |
//! | `since(1.34)`, `since(2025-01-01)` | release 1.34.0 or later, of any channel; a nightly of that day or later (or a dev build) |
//! | `before(1.34)`, `before(2025-01-01)` | the opposite of `since` with the same argument |
//! | `not(selector)` | the selector does not hold |
//! | `any(selector, ...)` | at least one selector holds; `any()` never holds |
//! | `all(selector, ...)` | every selector holds; `all()` always holds |
//!
//! A date bound orders stable and beta compilers before every nightly date.
//!
//! # The ten macros
//!
//! The attributes [`stable`], [`beta`], [`nightly`], [`since`], [`before`],
//! [`not`], [`any`] and [`all`] keep the item they annotate when their
//! selector holds and remove it otherwise: `#[toolgate::since(1.34)]` is the
//! selector `since(1.34)`, `#[toolgate::any(stable, beta)]` is
//! `any(stable, beta)`, and `#[toolgate::stable]` is `stable`. A kept item gets
//! `#[allow(clippy::incompatible_msrv)]`, since the version it uses has been
//! checked. [`attr`] adds attributes, or makes a function `const`, when a
//! selector holds; [`cfg!`] turns a selector into `true` or `false`.
//!
//! A malformed selector is a compile error at the offending tokens, and the
//! item is removed.
//!
//! # Which compiler
//!
//! The version is that of the compiler that builds toolgate, read from its
//! `rustc -vV` when toolgate is built (through `RUSTC_WRAPPER` and
//! `RUSTC_WORKSPACE_WRAPPER` when cargo uses them), so it is the compiler that
//! compiles your crate too. Nothing is looked up while the macros run.
//!
//! The macros are written in C++ (`core/` in the source tree); building this
//! crate needs a C++17 compiler, found as `CXX` or else `c++`.
//!
//! # Building
//!
//! Building toolgate needs Rust 1.63 or later and a C++17 compiler: g++ or
//! clang++ on Linux and the BSDs, the Xcode command-line tools on macOS, the
//! MSVC Build Tools (from a developer prompt, or named in `CXX`) or MinGW-w64
//! on Windows. No C++ runtime library is linked.
//!
//! The compiler is chosen as the `cc` crate chooses one for the build
//! machine, where a proc-macro runs: the first of `CXX_<host triple>`,
//! `CXX_<host_triple_with_underscores>`, `HOST_CXX` and `CXX`, else `c++`
//! (`cl.exe` on an MSVC host); `CXXFLAGS` and `AR` are looked up the same
//! way. When cross-compiling, name the host's compiler in `HOST_CXX`:
//!
//! ```sh
//! CXX_aarch64_unknown_linux_gnu=aarch64-linux-gnu-g++ HOST_CXX=g++ \
//!     cargo build --target aarch64-unknown-linux-gnu
//! ```
//!
//! A compiler that makes objects for another machine stops the build with a
//! message naming the variable to set.
//!
//! # Limits
//!
//! What the compiler does around a proc-macro attribute, and how to live
//! with it:
//!
//! - **Put toolgate attributes above `#[derive(...)]` and `#[test]`.**
//!   Attributes expand from the top down. Below a derive, the derive has made
//!   its impl before the gate runs, and where the gate removes the item the
//!   impl names an item that is gone; below `#[test]`, the test harness has
//!   read the test's attributes already, so
//!   `#[toolgate::attr(not(nightly), ignore)]` there does nothing.
//! - **Not on file modules.** Stable compilers reject proc-macro attributes
//!   on `mod name;` ("file modules in proc macro input are unstable"): gate
//!   the items inside the module, or write the module inline,
//!   `mod name { ... }`.
//! - **Call `cfg!` by its path.** After `use toolgate::*;`, `cfg!` is
//!   ambiguous with the standard `cfg!`: write `toolgate::cfg!(...)`, or
//!   import the attributes by name.
//! - **A nightly's date is its build date**, one day after the commit date
//!   that `rustc -V` shows: `rustc 1.97.0-nightly (e50aa6fba 2026-05-19)` is
//!   `nightly(2026-05-20)`.
//! - **docs.rs documents with a nightly compiler**, so an item gated to
//!   `stable` or `not(nightly)` is missing from the documentation rendered
//!   there. Gate public items by release (`since(1.80)` holds on the
//!   nightlies of 1.80 on, too) where they should appear in the docs.
//! - **What a build needs:** Rust 1.63 or later (`rust-version`) and a C++17
//!   compiler.
//! - **Through a `macro_rules!` fragment after `fn`**, `attr(selector, const)`
//!   hands a fragment of several tokens (`$t:ty` as `dyn Tr + Sync`) back in
//!   parentheses, since the compiler would read it as bare tokens otherwise:
//!   `&'static (dyn Tr + Sync)` means what `&'static $t` did.
//!
//! # Checking gated code with clippy: the `clippy-msrv` feature
//!
//! By default every kept item carries `#[allow(clippy::incompatible_msrv)]`,
//! so clippy never checks a gated item against any release: a gate that is
//! too low goes unnoticed, and a crate that forbids the lint cannot use the
//! selector attributes at all. With the feature on,
//!
//! ```toml
//! [dependencies]
//! toolgate = { path = "../toolgate", features = ["clippy-msrv"] }
//! ```
//!
//! each of the eight selector attributes marks the item it keeps by R, the
//! least release at which its selector holds on any compiler of any channel
//! (`since(1.60)` gives 1.60, `all(since(1.60), before(1.70))` 1.60,
//! `stable(1.70)` 1.70):
//!
//! - `#[clippy::msrv = "R"]` when R is above your crate's `rust-version`, or
//!   when the crate sets none: clippy then lints the item as code that must
//!   work from release R on, so `#[toolgate::since(1.60)]` on a function that
//!   calls `u32::isqrt` (stable since 1.84) warns, and `since(1.84)` is clean;
//! - nothing when R is at or below the `rust-version`: the crate's own
//!   minimum applies, as it does to ungated code;
//! - the allow attribute, as without the feature, when the selector sets no
//!   lower release (`nightly`, `before(1.80)`, `not(since(1.80))`,
//!   `any(since(1.80), nightly)`): there is no release from which on the
//!   item is compiled to check it against.
//!
//! The `rust-version` is read while the macros run from
//! `CARGO_PKG_RUST_VERSION`, which cargo (1.63 and later) sets to the
//! `rust-version` of the package being compiled; an unset or empty value
//! counts as no minimum. A minimum given to clippy in another way
//! (`clippy.toml`) is not seen. [`attr`] and [`cfg!`] are unchanged.
//!
//! Turn it on when you run clippy with a `rust-version` and want your gates
//! checked, or to `#![forbid(clippy::incompatible_msrv)]` (the `since` gates
//! then need no allow). It changes only what clippy sees: rustc ignores
//! `#[clippy::msrv]`, so every item is kept or removed exactly as before and
//! plain builds give no new warnings. Cargo unifies features, so one crate in
//! a build that turns it on turns it on for every crate of that build that
//! uses toolgate; that too changes only clippy's view of those crates.
//!
//! An item that already carries its own `#[clippy::msrv]` and gets a second
//! one from its gate is an error under clippy ("`clippy::msrv` is defined
//! multiple times"); remove the item's own, which the gate now gives.

// Every unsafe operation is in an `unsafe` block of its own with its reason,
// inside `unsafe fn`s too.
#![deny(unsafe_op_in_unsafe_fn)]

mod host;

use proc_macro::TokenStream;

/// Writes the ten entries, each given by its documentation, its attribute and
/// its signature, in the order of the core's macro table (core/src/lib.hpp):
/// an entry passes its input to the core with its position in that table, so
/// nothing is looked up by name. The entries are written at the left margin,
/// as the items they become.
macro_rules! entries {
    ($($(#[$attr:meta])* pub fn $name:ident($($input:ident: TokenStream),+) -> TokenStream;)*) => {
        /// Each entry's position in the core's macro table.
        #[allow(non_camel_case_types)]
        enum Position {
            $($name,)*
        }

        $(
            $(#[$attr])*
            pub fn $name($($input: TokenStream),+) -> TokenStream {
                by_arity!(expand Position::$name as usize, $($input),+)
            }
        )*

        /// The entries as the core's table must hold them: name and kind.
        #[cfg(test)]
        const ENTRIES: &[(&str, u8)] = &[$((stringify!($name), by_arity!(kind $($input),+))),*];
    };
}

/// An entry's call of the core and its kind, told by its parameters: an
/// attribute takes the arguments and the item, a function-like macro its
/// input alone.
macro_rules! by_arity {
    (expand $position:expr, $args:ident, $item:ident) => {
        host::expand($position, $args, Some($item))
    };
    (expand $position:expr, $input:ident) => {
        host::expand($position, $input, None)
    };
    (kind $args:ident, $item:ident) => {
        host::ATTRIBUTE_MACRO
    };
    (kind $input:ident) => {
        host::FUNCTION_MACRO
    };
}

entries! {

/// Keeps the item on a stable compiler; with an argument, on that stable
/// release only.
///
/// `#[stable]` is the selector `stable`, `#[stable(1.34)]` is `stable(1.34)`
/// (every 1.34.x) and `#[stable(1.34.2)]` names one patch release.
///
/// ```
/// #[toolgate::stable]
/// fn channel() -> &'static str { "stable" }
///
/// #[toolgate::not(stable)]
/// fn channel() -> &'static str { "beta, nightly or dev" }
///
/// assert_eq!(channel() == "stable", toolgate::cfg!(stable));
/// ```
///
/// docs.rs documents with a nightly compiler: an item kept only on stable
/// is missing there.
///
/// Put it above `#[derive(...)]` and `#[test]`, and not on a file module
/// (`mod name;`): see [the limits](crate#limits).
#[proc_macro_attribute]
pub fn stable(args: TokenStream, item: TokenStream) -> TokenStream;

/// Keeps the item on a beta compiler.
///
/// ```
/// #[toolgate::beta]
/// const BETA: bool = true;
///
/// #[toolgate::not(beta)]
/// const BETA: bool = false;
///
/// assert_eq!(BETA, toolgate::cfg!(beta));
/// ```
///
/// Put it above `#[derive(...)]` and `#[test]`, and not on a file module
/// (`mod name;`): see [the limits](crate#limits).
#[proc_macro_attribute]
pub fn beta(args: TokenStream, item: TokenStream) -> TokenStream;

/// Keeps the item on a nightly or dev compiler; with a date, on the nightly
/// built that day only.
///
/// ```
/// #[toolgate::nightly]
/// fn unstable_path() -> bool { true }
///
/// #[toolgate::not(nightly)]
/// fn unstable_path() -> bool { false }
///
/// // A nightly of exactly one day.
/// #[toolgate::nightly(2025-01-01)]
/// fn that_day() {}
///
/// assert_eq!(unstable_path(), toolgate::cfg!(nightly));
/// ```
///
/// A nightly's date is the day it was built, one day after the commit date
/// `rustc -V` shows.
///
/// Put it above `#[derive(...)]` and `#[test]`, and not on a file module
/// (`mod name;`): see [the limits](crate#limits).
#[proc_macro_attribute]
pub fn nightly(args: TokenStream, item: TokenStream) -> TokenStream;

/// Keeps the item from a release, or from a nightly date, on.
///
/// `#[since(1.34)]` holds on 1.34.0 and later of every channel;
/// `#[since(2025-01-01)]` on nightlies built that day or later and on dev
/// builds, never on stable or beta.
///
/// ```
/// #[toolgate::since(1.34)]
/// fn checked_version() -> u32 { 134 }
///
/// #[toolgate::before(1.34)]
/// fn checked_version() -> u32 { 0 }
///
/// assert_eq!(checked_version(), 134);
/// ```
///
/// Put it above `#[derive(...)]` and `#[test]`, and not on a file module
/// (`mod name;`): see [the limits](crate#limits).
#[proc_macro_attribute]
pub fn since(args: TokenStream, item: TokenStream) -> TokenStream;

/// Keeps the item before a release, or before a nightly date: exactly where
/// [`since`] with the same argument does not.
///
/// ```
/// #[toolgate::before(1.61)]
/// fn has_const_fn_trait_bounds() -> bool { false }
///
/// #[toolgate::since(1.61)]
/// fn has_const_fn_trait_bounds() -> bool { true }
///
/// assert!(has_const_fn_trait_bounds());
/// ```
///
/// Put it above `#[derive(...)]` and `#[test]`, and not on a file module
/// (`mod name;`): see [the limits](crate#limits).
#[proc_macro_attribute]
pub fn before(args: TokenStream, item: TokenStream) -> TokenStream;

/// Keeps the item where the selector in its parentheses does not hold.
///
/// ```
/// #[toolgate::not(before(1.34))]
/// fn kept() {}
///
/// kept();
/// ```
///
/// Put it above `#[derive(...)]` and `#[test]`, and not on a file module
/// (`mod name;`): see [the limits](crate#limits).
#[proc_macro_attribute]
pub fn not(args: TokenStream, item: TokenStream) -> TokenStream;

/// Keeps the item where at least one of the selectors holds.
///
/// ```
/// #[toolgate::any(stable, beta, nightly)]
/// fn every_compiler() -> bool { true }
///
/// #[toolgate::any(before(1.0), stable(1.0))]
/// fn every_compiler() -> bool { false }
///
/// assert!(every_compiler());
/// ```
///
/// Put it above `#[derive(...)]` and `#[test]`, and not on a file module
/// (`mod name;`): see [the limits](crate#limits).
#[proc_macro_attribute]
pub fn any(args: TokenStream, item: TokenStream) -> TokenStream;

/// Keeps the item where every one of the selectors holds.
///
/// ```
/// #[toolgate::all(since(1.31), not(before(1.34)))]
/// fn since_1_34() {}
///
/// since_1_34();
/// ```
///
/// Put it above `#[derive(...)]` and `#[test]`, and not on a file module
/// (`mod name;`): see [the limits](crate#limits).
#[proc_macro_attribute]
pub fn all(args: TokenStream, item: TokenStream) -> TokenStream;

/// Adds attributes to the item, or makes a function `const`, where a
/// selector holds.
///
/// `#[attr(selector, attributes...)]` becomes
/// `#[cfg_attr(all(), attributes...)]` where the selector holds, and nothing
/// where it does not. `#[attr(selector, const)]` puts `const` in front of the
/// function (ahead of `async`, `unsafe` and `extern`).
///
/// ```
/// #[toolgate::attr(since(1.0), derive(Debug, PartialEq))]
/// #[toolgate::attr(before(1.0), derive(Clone))]
/// struct Point { x: i32 }
///
/// #[toolgate::attr(since(1.31), const)]
/// fn square(x: u32) -> u32 { x * x }
///
/// const NINE: u32 = square(3);
/// assert_eq!(Point { x: 1 }, Point { x: 1 });
/// assert_eq!(NINE, 9);
/// ```
///
/// On a test, `#[toolgate::attr(not(nightly), ignore)]` above `#[test]`
/// ignores the test except on nightly compilers (below `#[test]` it does
/// nothing).
///
/// Put it above `#[derive(...)]` and `#[test]`, and not on a file module
/// (`mod name;`): see [the limits](crate#limits).
#[proc_macro_attribute]
pub fn attr(args: TokenStream, item: TokenStream) -> TokenStream;

/// `true` where the selector holds, `false` where it does not.
///
/// ```
/// const MODERN: bool = toolgate::cfg!(since(1.34));
/// const _: () = assert!(MODERN);
///
/// if toolgate::cfg!(any(stable, beta)) {
///     println!("a released compiler");
/// }
/// ```
///
/// Call it by its path: after `use toolgate::*;`, `cfg!` is ambiguous with
/// the standard `cfg!`.
#[proc_macro]
pub fn cfg(input: TokenStream) -> TokenStream;

}

#[cfg(test)]
mod tests {
    use crate::host::macros;

    /// Each entry passes its position in the list above to the core: the
    /// core's table must hold the same macros, of the same kinds, in the same
    /// order.
    #[test]
    fn entries_match_the_core_table() {
        let table: Vec<(&str, u8)> = macros().iter().map(|record| (record.name(), record.kind)).collect();
        assert_eq!(table, crate::ENTRIES);
    }
}
