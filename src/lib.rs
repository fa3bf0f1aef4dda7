//! Keep, drop or decorate items according to the release number and channel
//! of the Rust compiler, the way `cfg` and `cfg_attr` do it for configuration
//! flags.
//!
//! ```toml
//! [dependencies]
//! toolgate = "0.1"
//! # or, for clippy to check gated code (the `clippy-msrv` feature below):
//! # toolgate = { version = "0.1", features = ["clippy-msrv"] }
//! ```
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
//! # The macros
//!
//! | Macro | What it does |
//! |---|---|
//! | [`#[toolgate::stable]`](stable), [`#[toolgate::stable(1.34)]`](stable) | keeps the item on a stable compiler; with a release, on that stable release |
//! | [`#[toolgate::beta]`](beta) | keeps the item on a beta compiler |
//! | [`#[toolgate::nightly]`](nightly), [`#[toolgate::nightly(2025-01-01)]`](nightly) | keeps the item on a nightly (or dev build); with a date, on the nightly of that day |
//! | [`#[toolgate::since(1.34)]`](since), [`#[toolgate::since(2025-01-01)]`](since) | keeps the item from that release on, or from that nightly on |
//! | [`#[toolgate::before(1.34)]`](before), [`#[toolgate::before(2025-01-01)]`](before) | keeps the item where `since` with the same argument does not |
//! | [`#[toolgate::not(selector)]`](not) | keeps the item where the selector does not hold |
//! | [`#[toolgate::any(selector, ...)]`](any) | keeps the item where one of the selectors holds |
//! | [`#[toolgate::all(selector, ...)]`](all) | keeps the item where every one of the selectors holds |
//! | [`#[toolgate::attr(selector, attributes...)]`](attr), [`#[toolgate::attr(selector, const)]`](attr) | adds the attributes, or makes the function `const`, where the selector holds |
//! | [`toolgate::cfg!(selector)`](cfg!) | `true` where the selector holds, `false` elsewhere |
//!
//! The selector attributes keep the item they annotate when their
//! selector holds and remove it otherwise: `#[toolgate::since(1.34)]` is the
//! selector `since(1.34)`, `#[toolgate::any(stable, beta)]` is
//! `any(stable, beta)`, and `#[toolgate::stable]` is `stable`. A kept item gets
//! `#[allow(clippy::incompatible_msrv)]`: clippy would check it against the
//! crate's `rust-version`, though the gate may keep it from the older
//! compilers, and the allow hides it from that check altogether (the
//! `clippy-msrv` feature below checks it exactly instead). [`attr`] adds
//! attributes, or makes a function `const`, when a selector holds; [`cfg!`]
//! turns a selector into `true` or `false`.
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
//! # The `toolgate` command-line tool
//!
//! A proc macro cannot warn on stable Rust, so the questions the macros
//! cannot answer go to a command-line tool built on the same C++ core, which
//! reads selectors exactly as the macros do. It runs as a cargo subcommand,
//! installed from the source tree with `cargo install --path cli`:
//!
//! - `cargo toolgate audit` checks every use of the macros in the files cargo
//!   compiles, against the package's `rust-version`: selectors that are
//!   malformed, always true (the gate can go, and `--fix` removes it) or
//!   always false (dead code), and attributes the compiler will reject or
//!   ignore (below `#[derive]` or `#[test]`, on `mod name;`, on a
//!   statement). Its output is the compiler's, also as cargo's JSON
//!   messages (`--message-format json`); `-D warnings` fails a CI run.
//! - `cargo toolgate eval SELECTOR --rustc VERSION-TEXT` prints `true` or
//!   `false` for a compiler you may not have installed:
//!   `cargo toolgate eval 'since(2026-05-20)' --rustc 'rustc 1.97.0-nightly (e50aa6fba 2026-05-19)'`.
//!
//! # Building
//!
//! Building toolgate needs Rust 1.63 or later and a C++17 compiler: g++ or
//! clang++ on Linux and the BSDs, the Xcode command-line tools on macOS, the
//! MSVC Build Tools (from a developer prompt, or named in `CXX`) or MinGW-w64
//! on Windows. No C++ runtime library is linked. The minimum Rust release is
//! raised only in a new minor version of toolgate (0.2 after 0.1), never in a
//! patch release, and the changelog says why.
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
//! - **Only on items**, also those of impls, traits and `extern` blocks.
//!   Elsewhere the compiler refuses an
//!   attribute macro before toolgate sees it: inner attributes
//!   (`#![toolgate::since(1.80)]`: "inner macro attributes are unstable"),
//!   struct fields, enum variants, match arms and function parameters
//!   ("expected non-macro attribute, found attribute macro"), statements
//!   ("custom attributes cannot be applied to statements") and expressions
//!   ("attributes on expressions are experimental", "custom attributes cannot
//!   be applied to expressions"). Gate the enclosing item, or use `cfg!` in
//!   an expression.
//! - **What a build needs:** Rust 1.63 or later (`rust-version`) and a C++17
//!   compiler.
//! - **A gate on a macro call or a `macro_rules!` definition reaches no item
//!   the macro makes.** The compiler drops attributes on a macro call, and a
//!   definition's attributes do not pass to its expansions:
//!   `#[toolgate::since(1.70)] make!(f);` keeps or removes the call, but
//!   neither the allow attribute nor `clippy-msrv`'s mark reaches the `fn f`
//!   it makes. Gate the items inside the definition (`($n:ident) => {
//!   #[toolgate::since(1.70)] pub fn $n() {} }`), or pass the gate in through
//!   the matcher (`$(#[$attr:meta])*`, called as
//!   `make!(#[toolgate::since(1.70)] f)`); wrapping the call in a module or a
//!   `const _` would change the items' paths and privacy.
//! - **Through a `macro_rules!` fragment after `fn`**, `attr(selector, const)`
//!   hands each fragment back as its own tokens, as a hand-written `const fn`
//!   would read them, and in parentheses only where those tokens would bind
//!   differently with their neighbours: a type with bounds after `&`,
//!   `*const`/`*mut` or a function pointer's `->` (`&'static $t` with `$t` as
//!   `dyn Tr + Sync` becomes `&'static (dyn Tr + Sync)`), and a type or bound
//!   ending in a `dyn`/`impl` type ahead of `+`, with the bound's modifiers
//!   (`for<'a>`, `async`, `[const]`) inside. What no proc macro can see is the
//!   kind of a fragment: a single name as a const argument (`Buf<$len>` with
//!   `$len:expr` as `N`) is read as a type, E0747 where by hand it compiles,
//!   and `Option<$e>` with `$e:expr` as `u8` compiles where by hand it fails;
//!   write `Buf<{ $len }>`. Where the item is wrong, the compiler reports it as
//!   written and then toolgate's output, which can add errors after the first
//!   one (`&'static $t + Send` with `$t:ty` as `dyn Tr` gets E0178 twice;
//!   `async fn` in a 2015 crate gets E0670 before the errors of `const async fn`).
//!
//! # Checking gated code with clippy: the `clippy-msrv` feature
//!
//! By default every kept item carries `#[allow(clippy::incompatible_msrv)]`,
//! so clippy never checks gated code against any release: a gate that is too
//! low goes unnoticed, and a crate that forbids the lint cannot use the
//! macros at all. With the feature on,
//!
//! ```toml
//! [dependencies]
//! toolgate = { version = "0.1", features = ["clippy-msrv"] }
//! ```
//!
//! toolgate never emits that allow, and each kept item is linted against
//! the oldest release that compiles it: R, the least release at or above
//! the crate's minimum (its `rust-version`, or clippy's `msrv`, below; 1.0
//! when neither is set) at which the selector holds on a stable, beta or
//! nightly compiler. A nightly counts at the
//! release it becomes, which the six-week release schedule tells from its
//! day: the nightlies of 2025-01-01 are 1.85's. What the macros emit where
//! the selector holds:
//!
//! - The selector attributes: `#[clippy::msrv = "R"]` and the item
//!   when R is above the `rust-version`, since only R and later compile it
//!   (`since(1.70)` gives 1.70, `any(before(1.60), since(1.80))` with
//!   `rust-version = "1.63"` 1.80, `all(stable, since(1.70),
//!   not(stable(1.70)))` 1.71, `since(2025-01-01)` and `nightly(2025-01-01)`
//!   1.85); the item alone when R is the `rust-version` itself, since the
//!   crate's minimum compiles it and its own check applies, as to ungated
//!   code (`stable`, `beta`, `not(nightly)`, `before(1.80)`, `since(X)` with
//!   X at or below the minimum).
//! - `nightly`, and any selector that holds on every nightly (`any(since(1.84),
//!   nightly)`): the item alone. A nightly of the minimum's own release holds
//!   it too, and the compiler that happens to run clippy says nothing about
//!   the nightlies the crate supports; to lint against later nightlies only,
//!   name them: `since(2025-01-01)`, `all(nightly, since(1.85))`.
//! - [`attr`]`(S, attributes...)`: `#[cfg_attr(all(), attributes...)]` and the
//!   item. `attr` removes nothing, so every supported release compiles the
//!   item and the crate's minimum applies.
//! - [`attr`]`(S, const)`: the `const fn`, behind `#[clippy::msrv = "R"]` for
//!   R of S as above (nothing when R is the minimum). In a `const fn` clippy
//!   checks each use against the release from which it is stable in a
//!   `const` context, which covers its plain stability too; the function is
//!   const from R on, so every use that is not const there is reported
//!   (`attr(since(1.66), const)` on `Option::unwrap`, const since 1.83) and
//!   none that is (`attr(since(1.83), const)` on it is clean). One attribute
//!   cannot also check the plain function that releases below R compile: it
//!   errs by leaving out a use stable only from a release between the
//!   minimum and R (`attr(since(1.83), const)` on `u32::ilog2`, stable since
//!   1.67, is clean with `rust-version = "1.63"`, which rejects it). For both
//!   checks write the two versions, `#[toolgate::since(1.83)] const fn` and
//!   `#[toolgate::before(1.83)] fn`.
//! - [`cfg!`]: `true` or `false`, as without the feature.
//!
//! So with `rust-version = "1.63"`, `#[toolgate::since(1.70)]` on a function
//! that calls `u32::isqrt` (stable since 1.84) warns under `cargo clippy`,
//! `since(1.84)` is clean, and `#[toolgate::stable]` on one that uses
//! `std::sync::OnceLock` (1.70) warns, as 1.63 compiles it and rejects it.
//!
//! Clippy knows releases, not days: a use stabilized late in 1.85's nightly
//! cycle is not reported under `since(2025-01-01)`. A dev build tells no day
//! and is not counted. The minimum is read while the macros run, as clippy
//! reads it: the `msrv` of the configuration file clippy finds (`.clippy.toml`, then
//! `clippy.toml`, in `CLIPPY_CONF_DIR`, else in the package's directory, else
//! in the nearest directory above it that has one), which clippy takes over
//! the `rust-version`; where that file sets none, the `rust-version`
//! (`CARGO_PKG_RUST_VERSION`). No item is marked below it: with `msrv =
//! "1.70"` and no `rust-version`, `since(1.50)` adds no mark, and with
//! `.clippy.toml`'s `msrv = "1.38"` and `rust-version = "1.39"`, `since(1.39)`
//! adds `#[clippy::msrv = "1.39"]`. Clippy checks the crate again when the file
//! it found changes, and the marks follow; a file made nearer than the one it
//! found counts, for clippy and the marks alike, once the crate is checked
//! again for another reason (a changed source file, `cargo clean -p NAME`).
//!
//! **Macro calls and `macro_rules!`.** A gate on a macro call or on a
//! `macro_rules!` definition marks nothing that the macro makes: the compiler
//! drops attributes on a macro call, and a definition's attributes do not pass
//! to its expansions (see [the limits](crate#limits)). With the feature,
//! clippy checks those items against the crate's minimum
//! (`#[toolgate::since(1.70)] make!(f);` with an API of 1.70 in `f` warns at
//! 1.63, and fails a crate that forbids the lint);
//! without it, the allow does not hide them either. Gate the items inside the
//! macro's definition, or pass the gate in through its matcher.
//!
//! The feature changes only what clippy sees: rustc ignores
//! `#[clippy::msrv]`, so every item is kept or removed exactly as before and
//! plain builds give no new warnings (down to Rust 1.63). Cargo unifies
//! features, so one crate in a build that turns it on turns it on for every
//! crate of that build that uses toolgate; that too changes only clippy's
//! view of those crates.
//!
//! ## Gates inside gates
//!
//! A gate sees only its own selector, not the gates around it. Inside
//! `#[toolgate::since(1.80)] mod modern { ... }`, an item gated
//! `#[toolgate::since(1.70)]` gets `#[clippy::msrv = "1.70"]`, and clippy
//! reports its uses of APIs from 1.71 to 1.80 although only 1.80 and later
//! compile it. There the inner gate always holds and can go; where it must
//! stay, give it the outer bound too: `all(since(1.80), ...)`. An inner gate
//! whose R is the crate's minimum adds nothing, and the outer mark applies.
//!
//! An item marked already, by a toolgate attribute above on the same item
//! (`#[toolgate::since(1.80)]` above `#[toolgate::attr(since(1.83), const)]`)
//! or by its own `#[clippy::msrv]`, keeps one mark, for the later of the two
//! releases: it compiles only where both hold, and clippy rejects two marks
//! ("`clippy::msrv` is defined multiple times").

// Every unsafe operation is in an `unsafe` block of its own with its reason,
// inside `unsafe fn`s too.
#![deny(unsafe_op_in_unsafe_fn)]

mod host;

use proc_macro::TokenStream;

/// The body of an entry: hands the entry's input to the core's macro of the
/// entry's name (`host::expand`, which finds it by name in the core's table),
/// as an attribute for arguments and an item, as a function-like macro for
/// an input alone. The entries themselves are plain functions, so that each
/// macro's documentation, doctests and source link are at its own lines.
macro_rules! entry {
    ($name:ident($args:ident, $item:ident)) => {
        host::expand(stringify!($name), host::ATTRIBUTE_MACRO, missing!($name, "an attribute"), $args, Some($item))
    };
    ($name:ident($input:ident)) => {
        host::expand(stringify!($name), host::FUNCTION_MACRO, missing!($name, "a function-like"), $input, None)
    };
}

/// The compile error of an entry that the core's table lacks, as source
/// text, written whole at compile time.
macro_rules! missing {
    ($name:ident, $kind:literal) => {
        concat!(
            "compile_error! { \"toolgate: internal error: src/lib.rs has an entry `",
            stringify!($name),
            "`, ",
            $kind,
            " macro, which the core's table (TOOLGATE_MACROS, core/src/macros/lib.hpp) lacks\" }"
        )
    };
}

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
/// With the [`clippy-msrv` feature](crate#checking-gated-code-with-clippy-the-clippy-msrv-feature)
/// a kept item gets nothing, as the crate's minimum compiles it, and
/// `#[stable(1.70)]` gets `#[clippy::msrv = "1.70"]` where 1.70 is above the
/// crate's `rust-version`.
///
/// A gate does not see the gates around it: see
/// [gates inside gates](crate#gates-inside-gates).
///
/// Put it above `#[derive(...)]` and `#[test]`, and not on a file module
/// (`mod name;`): see [the limits](crate#limits).
#[proc_macro_attribute]
pub fn stable(args: TokenStream, item: TokenStream) -> TokenStream {
    entry!(stable(args, item))
}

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
/// With the [`clippy-msrv` feature](crate#checking-gated-code-with-clippy-the-clippy-msrv-feature)
/// a kept item gets nothing, as the crate's minimum compiles it.
///
/// A gate does not see the gates around it: see
/// [gates inside gates](crate#gates-inside-gates).
///
/// Put it above `#[derive(...)]` and `#[test]`, and not on a file module
/// (`mod name;`): see [the limits](crate#limits).
#[proc_macro_attribute]
pub fn beta(args: TokenStream, item: TokenStream) -> TokenStream {
    entry!(beta(args, item))
}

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
/// With the [`clippy-msrv` feature](crate#checking-gated-code-with-clippy-the-clippy-msrv-feature)
/// a kept item gets nothing: a nightly of the crate's minimum release
/// compiles it too. `#[nightly(2025-01-01)]` gets `#[clippy::msrv = "1.85"]`,
/// the release of that day's nightly, where it is above the crate's
/// `rust-version`.
///
/// A gate does not see the gates around it: see
/// [gates inside gates](crate#gates-inside-gates).
///
/// Put it above `#[derive(...)]` and `#[test]`, and not on a file module
/// (`mod name;`): see [the limits](crate#limits).
#[proc_macro_attribute]
pub fn nightly(args: TokenStream, item: TokenStream) -> TokenStream {
    entry!(nightly(args, item))
}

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
/// With the [`clippy-msrv` feature](crate#checking-gated-code-with-clippy-the-clippy-msrv-feature)
/// a kept item gets `#[clippy::msrv = "1.34"]` where 1.34 is above the crate's
/// `rust-version`, and nothing otherwise; `#[since(2025-01-01)]` gets the
/// release of that day's nightly, 1.85.
///
/// A gate does not see the gates around it: see
/// [gates inside gates](crate#gates-inside-gates).
///
/// Put it above `#[derive(...)]` and `#[test]`, and not on a file module
/// (`mod name;`): see [the limits](crate#limits).
#[proc_macro_attribute]
pub fn since(args: TokenStream, item: TokenStream) -> TokenStream {
    entry!(since(args, item))
}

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
/// With the [`clippy-msrv` feature](crate#checking-gated-code-with-clippy-the-clippy-msrv-feature)
/// a kept item gets nothing, as the crate's minimum compiles it.
///
/// A gate does not see the gates around it: see
/// [gates inside gates](crate#gates-inside-gates).
///
/// Put it above `#[derive(...)]` and `#[test]`, and not on a file module
/// (`mod name;`): see [the limits](crate#limits).
#[proc_macro_attribute]
pub fn before(args: TokenStream, item: TokenStream) -> TokenStream {
    entry!(before(args, item))
}

/// Keeps the item where the selector in its parentheses does not hold.
///
/// ```
/// #[toolgate::not(before(1.34))]
/// fn kept() {}
///
/// kept();
/// ```
///
/// With the [`clippy-msrv` feature](crate#checking-gated-code-with-clippy-the-clippy-msrv-feature)
/// a kept item gets `#[clippy::msrv = "R"]`, R the least release at or above
/// the crate's `rust-version` at which the selector holds, where R is above
/// the `rust-version`, and nothing otherwise: `#[not(before(1.34))]` gives
/// 1.34, `#[not(nightly)]` nothing.
///
/// A gate does not see the gates around it: see
/// [gates inside gates](crate#gates-inside-gates).
///
/// Put it above `#[derive(...)]` and `#[test]`, and not on a file module
/// (`mod name;`): see [the limits](crate#limits).
#[proc_macro_attribute]
pub fn not(args: TokenStream, item: TokenStream) -> TokenStream {
    entry!(not(args, item))
}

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
/// With the [`clippy-msrv` feature](crate#checking-gated-code-with-clippy-the-clippy-msrv-feature)
/// a kept item gets `#[clippy::msrv = "R"]`, R the least release at or above
/// the crate's `rust-version` at which the selector holds, where R is above
/// the `rust-version`, and nothing otherwise: with `rust-version = "1.63"`,
/// `#[any(before(1.60), since(1.80))]` gives 1.80, `#[any(since(1.80),
/// nightly)]` nothing.
///
/// A gate does not see the gates around it: see
/// [gates inside gates](crate#gates-inside-gates).
///
/// Put it above `#[derive(...)]` and `#[test]`, and not on a file module
/// (`mod name;`): see [the limits](crate#limits).
#[proc_macro_attribute]
pub fn any(args: TokenStream, item: TokenStream) -> TokenStream {
    entry!(any(args, item))
}

/// Keeps the item where every one of the selectors holds.
///
/// ```
/// #[toolgate::all(since(1.31), not(before(1.34)))]
/// fn since_1_34() {}
///
/// since_1_34();
/// ```
///
/// With the [`clippy-msrv` feature](crate#checking-gated-code-with-clippy-the-clippy-msrv-feature)
/// a kept item gets `#[clippy::msrv = "R"]`, R the least release at or above
/// the crate's `rust-version` at which the selector holds, where R is above
/// the `rust-version`, and nothing otherwise: `#[all(since(1.31),
/// not(before(1.34)))]` gives 1.34, `#[all(stable, since(1.70),
/// not(stable(1.70)))]` 1.71.
///
/// A gate does not see the gates around it: see
/// [gates inside gates](crate#gates-inside-gates).
///
/// Put it above `#[derive(...)]` and `#[test]`, and not on a file module
/// (`mod name;`): see [the limits](crate#limits).
#[proc_macro_attribute]
pub fn all(args: TokenStream, item: TokenStream) -> TokenStream {
    entry!(all(args, item))
}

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
/// With the [`clippy-msrv` feature](crate#checking-gated-code-with-clippy-the-clippy-msrv-feature)
/// there is no allow: the attributes come alone, as every supported release
/// compiles the item and the crate's minimum applies to it, and a `const fn`
/// gets `#[clippy::msrv = "R"]` for R, the selector's least release at or
/// above the crate's `rust-version`, where R is above it. Uses that are not
/// const from R on are reported; a use stable only from a release between
/// the `rust-version` and R is not (see the feature).
///
/// A gate does not see the gates around it: see
/// [gates inside gates](crate#gates-inside-gates).
///
/// Put it above `#[derive(...)]` and `#[test]`, and not on a file module
/// (`mod name;`): see [the limits](crate#limits).
#[proc_macro_attribute]
pub fn attr(args: TokenStream, item: TokenStream) -> TokenStream {
    entry!(attr(args, item))
}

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
pub fn cfg(input: TokenStream) -> TokenStream {
    entry!(cfg(input))
}

#[cfg(test)]
mod tests {
    use crate::host::macros;

    /// The entries of `source` in order: the name and kind of each function
    /// under `#[proc_macro_attribute]` or `#[proc_macro]`, which must hand its
    /// input to the core's macro of its own name.
    fn entries_in(source: &str) -> Vec<(&str, u8)> {
        fn name_after<'a>(line: Option<&'a str>, prefix: &str) -> Option<&'a str> {
            line.and_then(|line| line.strip_prefix(prefix)).and_then(|rest| rest.split('(').next())
        }
        let mut entries = Vec::new();
        let mut lines = source.lines().map(str::trim);
        while let Some(line) = lines.next() {
            let kind = match line {
                "#[proc_macro_attribute]" => crate::host::ATTRIBUTE_MACRO,
                "#[proc_macro]" => crate::host::FUNCTION_MACRO,
                _ => continue,
            };
            let name = name_after(lines.next(), "pub fn ").expect("an entry's signature follows its attribute");
            let body = name_after(lines.next(), "entry!(");
            assert_eq!(body, Some(name), "src/lib.rs's entry `{}` must be `entry!({}(...))`", name, name);
            entries.push((name, kind));
        }
        entries
    }

    fn shown(entry: Option<&(&str, u8)>) -> String {
        let kind_name = |kind| if kind == crate::host::ATTRIBUTE_MACRO { "an attribute" } else { "a function-like" };
        entry.map_or("nothing".to_string(), |&(name, kind)| format!("`{}`, {} macro", name, kind_name(kind)))
    }

    /// Every macro of the core's table has its entry here, of its kind and in
    /// the table's order, and no entry names a macro the table lacks.
    #[test]
    fn entries_match_the_core_table() {
        let table: Vec<(&str, u8)> = macros().iter().map(|record| (record.name(), record.kind)).collect();
        let entries = entries_in(include_str!("lib.rs"));
        for position in 0..table.len().max(entries.len()) {
            assert!(
                entries.get(position) == table.get(position),
                "macro {} of the core's table (TOOLGATE_MACROS, core/src/macros/lib.hpp) is {}, where src/lib.rs has \
                 {}",
                position + 1,
                shown(table.get(position)),
                shown(entries.get(position)),
            );
        }
    }
}
