//! `#[toolgate::attr(all(), const)]` on a function that `macro_rules!` builds
//! from fragments gives what the same function written as `const fn` gives.
//!
//! Each row of `ROWS` is one function, which one macro makes twice: through
//! toolgate, and written by hand with `const`, for each of the row's inputs.
//! Under `-D warnings`, on the running toolchain and on nightly where rustup
//! has one, the two agree: the rows that compile go into one crate per
//! edition (with the nightly features of its rows), where a const item calls
//! each function of each row (so both are evaluated at compile time); each
//! case that does not is compiled alone, once per variant, so that no error
//! of another case hides its own, and both fail with the same errors.

mod support;

use std::env::consts::{DLL_PREFIX, DLL_SUFFIX};
use std::fmt::Write as _;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};
use std::thread;
use support::{all_output, build_toolgate_with, cargo, kept, manifest_dir, run, rustc, scratch};

/// Where the macro that builds a row's function is defined.
#[derive(Clone, Copy)]
enum Origin {
    /// In the crate that uses it, so that lints such as `unused_parens` see
    /// its output.
    Local,
    /// In the crate, through a second macro: the first passes `pass` on to
    /// the second, whose matcher is `inner`, and the second makes the item.
    Forwarded { inner: &'static str, pass: &'static str },
    /// In the crate, after `layers` macros of the row's matcher, each
    /// passing `pass` on to the next.
    Relayed { layers: usize, pass: &'static str },
    /// `#[macro_export]`ed by a dependency crate.
    Dependency,
    /// In the crate, with `#[invisible::wrap]` (tests/const_fragments/
    /// invisible.rs) first, which puts the item's tokens in invisible groups.
    ProcMacro,
}

struct Row {
    /// The fragment kinds in the matcher, and the position that matters.
    kind: &'static str,
    position: &'static str,
    /// The macro's matcher, and the arguments it is called with: `input`,
    /// or each of `inputs` where there are several.
    matcher: &'static str,
    input: &'static str,
    inputs: &'static [&'static str],
    /// What follows `pub fn` (`pub const fn` by hand); an item that holds
    /// `ATTR` is the whole item instead, written with `ATTR` where the
    /// attribute goes and `CONST ` where `const ` goes by hand (also in the
    /// input).
    item: &'static str,
    /// An expression of type `()` evaluated in a const item, `$m` standing
    /// for the path of the module that holds the item, `$f` for `$m::f`.
    check: &'static str,
    origin: Origin,
    compiles: bool,
    /// For a row that does not compile: whether toolgate's output adds
    /// errors after the first one, which is the same by hand (the compiler
    /// reports the item as written, then toolgate's output).
    extra_errors: bool,
    /// The edition of the crate, and the nightly features it turns on (a
    /// row with features is left out on other channels).
    edition: &'static str,
    features: &'static str,
}

const fn row(kind: &'static str, position: &'static str, matcher: &'static str, input: &'static str) -> Row {
    Row {
        kind,
        position,
        matcher,
        input,
        inputs: &[],
        item: "",
        check: "",
        origin: Origin::Local,
        compiles: true,
        extra_errors: false,
        edition: "2021",
        features: "",
    }
}

impl Row {
    const fn item(self, item: &'static str, check: &'static str) -> Row {
        Row { item, check, ..self }
    }
    const fn origin(self, origin: Origin) -> Row {
        Row { origin, ..self }
    }
    const fn fails(self) -> Row {
        Row { compiles: false, ..self }
    }
    const fn fails_with_extra_errors(self) -> Row {
        Row { compiles: false, extra_errors: true, ..self }
    }
    const fn inputs(self, inputs: &'static [&'static str]) -> Row {
        Row { inputs, ..self }
    }
    const fn edition(self, edition: &'static str) -> Row {
        Row { edition, ..self }
    }
    const fn nightly(self, features: &'static str) -> Row {
        Row { features, ..self }
    }
}

/// What every row's functions may use.
const PRELUDE: &str = r#"
pub trait Tr { type Out; }
impl Tr for u8 { type Out = u8; }
impl Tr for Vec<u8> { type Out = u8; }
impl Tr for dyn Tr2 + Sync { type Out = u8; }
pub trait Tr2 {}
impl Tr2 for () {}
impl Tr2 for u8 {}
pub struct Foo<const N: i32>;
pub const N: i32 = 2;
pub static V: () = ();
pub const fn tr2() -> &'static (dyn Tr2 + Sync) { &V }
pub fn tr2_fn() -> &'static dyn Tr2 { &V }
pub fn zero() -> u8 { 0 }
pub fn id_dyn(x: &u8) -> &dyn Tr2 { x }
"#;

/// The check of a function whose result has no destructor that a const can
/// run.
const FORGET: &str = "core::mem::forget($f())";

/// The check of a generic function: that it compiles.
const COMPILES: &str = "()";

/// Types that end in a `dyn` type, whose bounds a `+` after them would
/// continue.
const ENDING_IN_DYN: &[&str] = &[
    "&'static dyn Tr2",
    "&'static mut dyn Tr2",
    "*const dyn Tr2",
    "fn() -> &'static dyn Tr2",
    "for<'b> fn(&'b u8) -> &'b dyn Tr2",
];

/// A path bound that ends in a `dyn` type, under `for<'a>`.
const HIGHER_RANKED: &str = "Fn(&'a u8) -> &'a dyn Tr2";

const ROWS: &[Row] = &[
    // What a fragment of several tokens that went back in parentheses broke.
    row("lifetime", "return type", "$l:lifetime", "'static")
        .item("() -> &$l str { \"s\" }", "assert!($f().len() == 1)"),
    row("lifetime", "generics, parameters, return type", "$l:lifetime", "'a")
        .item("<$l>(x: &$l u8) -> &$l u8 { x }", "assert!(*$f(&3) == 3)"),
    row("lifetime", "where clause bound", "$l:lifetime", "'static").item("<T>() where T: $l {}", "$f::<u8>()"),
    row("expr", "const generic argument", "$e:expr", "-1").item("() -> Foo<$e> { Foo }", "{ let _: Foo<-1> = $f(); }"),
    row("path", "`?` bound", "$b:path", "core::marker::Sized")
        .item("<T: ?$b>(x: &T) -> &T { x }", "assert!(*$f(&3u8) == 3)"),
    row("ty", "return type", "$t:ty", "Vec<u8>").item("() -> $t { Vec::new() }", FORGET),
    row("ty", "generic argument", "$t:ty", "Vec<u8>").item("() -> Option<$t> { None }", FORGET),
    row("ty", "qualified path", "$t:ty", "Vec<u8>").item("() -> <$t as Tr>::Out { 4 }", "assert!($f() == 4)"),
    row("ty", "qualified path, type with bounds", "$t:ty", "dyn Tr2 + Sync")
        .item("() -> <$t as Tr>::Out where $t: Tr { 4 }", "assert!($f() == 4)"),
    row("ty", "where clause", "$t:ty", "Vec<u8>").item("() -> u8 where $t: Sized { 5 }", "assert!($f() == 5)"),
    row("ty", "return type with bounds", "$t:ty", "impl Tr + Send").item("() -> $t { 6u8 }", FORGET),
    row("ty", "parameter type", "$t:ty", "fn() -> u8").item("(_g: $t) -> u8 { 7 }", "assert!($f(zero) == 7)"),
    row("literal, ty", "extern ABI, parameter and return type", "$abi:literal, $t:ty", "\"C\", *const u8")
        .item("ATTR pub CONST extern $abi fn f(p: $t) -> $t { p }", "{ let _ = $f(core::ptr::null()); }"),
    row("ty", "generic argument", "$t:ty", "dyn Tr2").item("() -> Option<Box<$t>> { None }", FORGET),
    row("path", "bound of impl Trait", "$p:path", "Tr<Out = u8>").item("() -> impl $p + Send { 8u8 }", FORGET),
    row("ty", "parameter type", "$t:ty", "&'a u8").item("<'a>(x: $t) -> u8 { *x }", "assert!($f(&9) == 9)"),
    // What already worked.
    row("ty", "referenced type with bounds", "$t:ty", "dyn Tr2 + Sync")
        .item("() -> &'static $t { &V }", "{ let _ = $f(); }"),
    row("ty", "referenced type with `->` inside its angle brackets", "$t:ty", "Box<dyn Fn() -> u8 + Send>")
        .item("() -> &'static $t { loop {} }", COMPILES),
    row("ty", "referenced type with a lifetime bound", "$t:ty", "dyn Tr2 + 'a")
        .item("<'a>(x: &'a $t) -> &'a $t { x }", "{ let _ = $f(tr2()); }"),
    row("ty", "return type", "$t:ty", "!").item("() -> $t { loop {} }", "{ let _: fn() -> ! = $f; }"),
    row("ty", "forwarded, referenced type with bounds", "$t:ty", "dyn Tr2 + Sync")
        .item("() -> &'static $u { &V }", "{ let _ = $f(); }")
        .origin(Origin::Forwarded { inner: "$u:ty", pass: "$t" }),
    row("pat, ident", "parameter pattern", "$p:pat, $i:ident", "mut v, v")
        .item("($p: u8) -> u8 { $i += 1; $i }", "assert!($f(1) == 2)"),
    row("pat_param", "parameter pattern", "$p:pat_param", "(_a, _b)")
        .item("($p: (u8, u8)) -> u8 { 10 }", "assert!($f((1, 2)) == 10)"),
    row("path", "bounds with `+ Send`", "$b:path", "Tr2")
        .item("<T: $b + Send>(_x: &T) -> u8 { 11 }", "assert!($f(&()) == 11)"),
    row("ty", "`self` type", "$t:ty", "&S").item(
        "pub struct S(pub u8); impl S { ATTR pub CONST fn get(self: $t) -> u8 { self.0 } }",
        "assert!($m::S(12).get() == 12)",
    ),
    row("literal", "ABI of `unsafe extern`", "$abi:literal", "\"C\"")
        .item("ATTR pub CONST unsafe extern $abi fn f() -> u8 { 13 }", "assert!(unsafe { $f() } == 13)"),
    row("item", "the whole function", "$i:item", "pub CONST fn f() -> u8 { 14 }")
        .item("ATTR $i", "assert!($f() == 14)"),
    row("vis", "visibility", "$v:vis", "pub(crate)").item("ATTR $v CONST fn f() -> u8 { 15 }", "assert!($f() == 15)"),
    row("vis", "no visibility", "$v:vis $n:ident", "g")
        .item("ATTR $v CONST fn $n() -> u8 { 15 } pub const fn f() -> u8 { $n() }", "assert!($f() == 15)"),
    row("block", "body", "$b:block", "{ 16 }").item("() -> u8 $b", "assert!($f() == 16)"),
    row("none-delimited", "every tree from a proc macro", "$t:ty", "u8")
        .item("() -> $t { 17 }", "assert!($f() == 17)")
        .origin(Origin::ProcMacro),
    // The bounds of a type where one without bounds goes.
    row("ty", "behind `&'a mut`", "$t:ty", "dyn Tr2 + Sync")
        .item("<'a>(x: &'a mut $t) -> &'a mut $t { x }", "{ let _ = $f(&mut ()); }"),
    row("ty", "behind `*const`", "$t:ty", "dyn Tr2 + Sync")
        .item("() -> *const $t { tr2() as *const _ }", "{ let _ = $f(); }"),
    row("ty", "behind `*mut`", "$t:ty", "impl Tr2 + Sync")
        .item("() -> Option<*mut $t> { None::<*mut u8> }", "{ let _ = $f(); }"),
    row("ty", "behind a function pointer's `->`", "$t:ty", "dyn Tr2 + Sync")
        .item("() -> fn() -> &'static $t { tr2 }", "{ let _ = $f(); }"),
    row("ty", "behind `Fn()` sugar's `->` in a where clause", "$t:ty", "dyn Tr2 + Sync")
        .item("<F>() where F: Fn() -> &'static $t {}", "$f::<fn() -> &'static (dyn Tr2 + Sync)>()"),
    row("ty", "behind `&` inside a generic argument", "$t:ty", "dyn Tr2 + Sync")
        .item("() -> Option<&'static $t> { None }", "{ let _ = $f(); }"),
    row("ty", "nested by forwarding, behind `&'static`", "$t:ty", "dyn Tr2 + Sync")
        .item("() -> $u { &V }", "{ let _ = $f(); }")
        .origin(Origin::Forwarded { inner: "$u:ty", pass: "&'static $t" }),
    row("ty", "from a dependency, behind `&'static`", "$t:ty", "dyn Tr2 + Sync")
        .item("() -> &'static $t { &V }", "{ let _ = $f(); }")
        .origin(Origin::Dependency),
    row("ty", "from a dependency, generic argument", "$t:ty", "Vec<u8>")
        .item("() -> Option<$t> { None }", FORGET)
        .origin(Origin::Dependency),
    // A bound that ends in a `dyn` type, ahead of `+`.
    row("path", "bound ahead of `+ Send`", "$b:path", "Fn() -> &'static dyn Tr2")
        .item("<T: $b + Send>(_t: &T) -> u8 { 18 }", "assert!($f(&tr2_fn) == 18)"),
    row("path", "bound ahead of `+ 'a`", "$b:path", "Fn() -> &'static dyn Tr2")
        .item("<'a, T: $b + 'a>(_t: &T) -> u8 { 19 }", "assert!($f(&tr2_fn) == 19)"),
    row("path", "bound of impl Trait ahead of `+ Send`", "$b:path", "Fn() -> &'static dyn Tr2")
        .item("() -> impl $b + Send { tr2_fn }", FORGET),
    // Each kind where it can stand after `fn`.
    row("ty", "const parameter type", "$t:ty", "i32").item("<const M: $t>() -> i32 { M }", "assert!($f::<20>() == 20)"),
    row("ty", "bound", "$t:ty", "Tr2").item("<T: $t>() {}", "$f::<u8>()").fails(),
    row("path", "generics", "$p:path", "Tr2").item("<T: $p>() {}", "$f::<u8>()"),
    row("path", "parameter type", "$p:path", "core::primitive::u8")
        .item("(x: $p) -> $p { x }", "assert!($f(21) == 21)"),
    row("path", "return type", "$p:path", "Foo<3>").item("() -> $p { Foo }", FORGET),
    row("path", "where clause, bounded type and bound", "$p:path, $b:path", "Vec<u8>, Tr")
        .item("() -> u8 where $p: $b + Sized { 22 }", "assert!($f() == 22)"),
    row("expr", "const generic argument", "$e:expr", "N").item("() -> Foo<$e> { Foo }", FORGET),
    row("expr", "const generic argument", "$e:expr", "1 + 2").item("() -> Foo<$e> { Foo }", FORGET).fails(),
    row("expr", "array length in the return type", "$e:expr", "1 + 2")
        .item("() -> [u8; $e] { [23; $e] }", "assert!($f()[2] == 23)"),
    row("expr", "array length in a parameter type", "$e:expr", "2 * 2")
        .item("(x: [u8; $e]) -> u8 { x[3] }", "assert!($f([24; 4]) == 24)"),
    row("expr", "where clause", "$e:expr", "-1").item("() -> u8 where Foo<$e>: Sized { 25 }", "assert!($f() == 25)"),
    row("expr", "body, next to an operator", "$e:expr", "1 + 2").item("() -> u8 { $e * 2 }", "assert!($f() == 6)"),
    row("pat", "or-pattern parameter", "$p:pat", "(0..=127 | 128..)")
        .item("($p: u8) -> u8 { 26 }", "assert!($f(0) == 26)"),
    row("lifetime", "lifetime parameter with a bound", "$l:lifetime, $m:lifetime", "'a, 'b")
        .item("<$l, $m: $l>(x: &$m u8) -> &$l u8 { x }", "assert!(*$f(&27) == 27)"),
    row("lifetime", "where clause, bounded lifetime", "$l:lifetime", "'a")
        .item("<$l, 'b>(x: &'b u8) -> &$l u8 where 'b: $l { x }", "assert!(*$f(&28) == 28)"),
    row("lifetime", "`for<>` bound", "$l:lifetime", "'x")
        .item("<F: for<$l> Fn(&$l u8) -> &$l u8>() {}", "$f::<fn(&u8) -> &u8>()"),
    row("literal", "const generic argument", "$x:literal", "-1").item("() -> Foo<$x> { Foo }", FORGET),
    row("literal", "array length", "$x:literal", "3")
        .item("(x: [u8; $x]) -> u8 { x[2] }", "assert!($f([29; 3]) == 29)"),
    row("literal", "where clause", "$x:literal", "2")
        .item("() -> u8 where [u8; $x]: Copy { 30 }", "assert!($f() == 30)"),
    row("block", "const generic argument", "$b:block", "{ N + 1 }").item("() -> Foo<$b> { Foo }", FORGET),
    row(
        "ident",
        "name, generics, bound, parameter, return type, where clause",
        "$n:ident, $t:ident, $b:ident, $x:ident",
        "f, T, Tr2, x",
    )
    .item("ATTR pub CONST fn $n<$t: $b>($x: $t) -> $t where $t: Copy { $x }", "assert!($f(30u8) == 30)"),
    row("meta", "attribute of a generic parameter and of a parameter", "$m:meta", "allow(unused)")
        .item("<#[$m] T>(#[$m] x: u8) -> u8 { 31 }", "assert!($f::<u8>(0) == 31)"),
    row("tt", "return type", "$($t:tt)*", "u8").item("() -> $($t)* { 32 }", "assert!($f() == 32)"),
    row("tt", "generics, bound, parameter, return type, where clause", "$($t:tt)*", "T")
        .item("<$($t)*: Copy>(x: $($t)*) -> $($t)* where $($t)*: Sized { x }", "assert!($f(34u8) == 34)"),
    row("tt", "referenced type with bounds, as bare tokens", "$($t:tt)*", "dyn Tr2 + Sync")
        .item("() -> &'static $($t)* { &V }", "{ let _ = $f(); }")
        .fails(),
    row("ty", "unneeded parentheses written by hand", "$t:ty", "u8")
        .item("() -> ($t) { 33 }", "assert!($f() == 33)")
        .fails(),
    // Parentheses that the compiler needs and its `unused_parens` calls
    // unneeded: a type ending in `dyn` ahead of `+`.
    row("ty", "`Fn()` sugar's return type in `dyn`, ahead of `+ Send`", "$t:ty", "")
        .inputs(ENDING_IN_DYN)
        .item("() -> Option<Box<dyn Fn() -> $t + Send>> { None }", FORGET),
    row("ty", "`Fn()` sugar's return type in `impl`, ahead of `+ Send`", "$t:ty", "")
        .inputs(ENDING_IN_DYN)
        .item("() -> impl Fn() -> $t + Send { || loop {} }", FORGET),
    row("ty", "`Fn()` sugar's return type in a bound, ahead of `+ Send`", "$t:ty", "")
        .inputs(ENDING_IN_DYN)
        .item("<F: Fn() -> $t + Send>() {}", COMPILES),
    row("ty", "`for<'a> Fn()` sugar's return type in a where clause, ahead of `+ Send`", "$t:ty", "")
        .inputs(ENDING_IN_DYN)
        .item("<F>() where F: for<'a> Fn(&'a u8) -> $t + Send {}", COMPILES),
    row("ty", "`Fn()` sugar's return type in `impl`, ahead of `+ Send + 'static`", "$t:ty", "")
        .inputs(ENDING_IN_DYN)
        .item("() -> impl FnOnce() -> $t + Send + 'static { || loop {} }", FORGET),
    row("ty", "`Fn()` sugar's return type in `dyn`, ahead of `+ 'static`", "$t:ty", "")
        .inputs(ENDING_IN_DYN)
        .item("() -> Option<Box<dyn Fn() -> $t + 'static>> { None }", FORGET),
    row("ty", "the same, in a function through `$i:item`", "$t:ty", "&'static dyn Tr2").item("ATTR $i", FORGET).origin(
        Origin::Forwarded { inner: "$i:item", pass: "pub CONST fn f() -> Option<Box<dyn Fn() -> $t + Send>> { None }" },
    ),
    row("ty", "the same, in edition 2024", "$t:ty", "&'static dyn Tr2")
        .item("() -> Option<Box<dyn Fn() -> $t + Send>> { None }", FORGET)
        .edition("2024"),
    row("ty", "the same, through 10 macros", "$t:ty", "&'static dyn Tr2")
        .item("() -> Option<Box<dyn Fn() -> $t + Send>> { None }", FORGET)
        .origin(Origin::Relayed { layers: 10, pass: "$t" }),
    row("ty", "`dyn` type behind `&'static` in `Fn()` sugar's return type, ahead of `+ Send`", "$t:ty", "dyn Tr2")
        .item("<F: Fn() -> &'static $t + Send>() {}", COMPILES),
    // ... and a type with bounds right after `->`.
    row("ty", "after `Fn()` sugar's `->` in a bound", "$t:ty", "dyn Tr2 + Sync").item("<F: Fn() -> $t>() {}", COMPILES),
    row("ty", "after `Fn()` sugar's `->` in a where clause", "$t:ty", "dyn Tr2 + Sync")
        .item("<F>() where F: Fn() -> $t {}", COMPILES),
    row("ty", "after a function pointer's `->` in a generic argument", "$t:ty", "dyn Tr2 + Sync")
        .item("() -> Option<fn() -> $t> { None }", "{ let _ = $f(); }"),
    row("ty", "after the second of two function pointers' `->`", "$t:ty", "dyn Tr2 + Sync")
        .item("() -> Option<fn() -> fn() -> $t> { None }", "{ let _ = $f(); }"),
    // A bound with modifiers that ends in a `dyn` type, ahead of `+`.
    row("path", "bound under `for<'a>` in a where clause, ahead of `+ Send`", "$b:path", HIGHER_RANKED)
        .item("<F>() where F: for<'a> $b + Send {}", COMPILES),
    row("path", "bound under `for<'a>` in generics, ahead of `+ 'static`", "$b:path", HIGHER_RANKED)
        .item("<F: for<'a> $b + 'static>() {}", COMPILES),
    row("path", "bound under `for<'a>` of impl Trait, ahead of `+ Send`", "$b:path", HIGHER_RANKED)
        .item("() -> impl for<'a> $b + Send { id_dyn }", FORGET),
    row("path", "bound under `for<'a>` of `dyn`, ahead of `+ Send`", "$b:path", HIGHER_RANKED)
        .item("() -> Option<Box<dyn for<'a> $b + Send>> { None }", FORGET),
    row("path", "`async` bound ahead of `+ Send`", "$b:path", "Fn() -> &'static dyn Tr2")
        .item("<F: async $b + Send>() {}", COMPILES)
        .nightly("async_trait_bounds"),
    row("path", "`async` bound ahead of `+ Send`, without the feature", "$b:path", "Fn() -> &'static dyn Tr2")
        .item("<F: async $b + Send>() {}", COMPILES)
        .fails(),
    row("path", "`[const]` bound ahead of `+ Send`", "$b:path", "Fn() -> &'static dyn Tr2")
        .item("<F: [const] $b + Send>() {}", COMPILES)
        .nightly("const_trait_impl"),
    // `const` first among the qualifiers.
    row("tt", "`gen` and `async gen` functions", "$($q:tt)*", "")
        .inputs(&["gen", "async gen"])
        .item("ATTR pub CONST $($q)* fn f() {}", COMPILES)
        .edition("2024")
        .nightly("gen_blocks")
        .fails(),
    row("ident", "`safe` function in an `unsafe extern` block", "$n:ident", "f")
        .item("unsafe extern \"C\" { ATTR pub CONST safe fn $n(); }", COMPILES)
        .fails(),
    // Wrong code: the compiler's first error is the one by hand, but the
    // tokens toolgate gives back cannot say which fragment kind they were,
    // and the compiler reports them again (see the README's limits).
    row("ty", "behind `&'static`, ahead of `+ Send`", "$t:ty", "dyn Tr2")
        .item("() -> &'static $t + Send { &V }", COMPILES)
        .fails_with_extra_errors(),
    row("ty", "behind `*mut`, ahead of `+ Send`", "$t:ty", "dyn Tr2")
        .item("() -> Option<*mut $t + Send> { None }", COMPILES)
        .fails_with_extra_errors(),
    row("lifetime, path", "`dyn` bound behind `&'a`, ahead of `+ 'a`", "$l:lifetime, $b:path", "'static, Tr2")
        .item("() -> Option<&$l dyn $b + $l> { None }", COMPILES)
        .fails_with_extra_errors(),
    row("ty", "generic argument ahead of `+ Send`", "$t:ty", "dyn Tr2")
        .item("() -> Option<Box<$t + Send>> { None }", COMPILES)
        .fails_with_extra_errors(),
    // A fragment that holds a fragment and more: `+ Send` stays.
    row("path", "forwarded as a bare trait object with `+ Send`", "$t:path", "Tr2")
        .item(
            "#[allow(bare_trait_objects)] ATTR pub CONST fn f() -> &'static $u { &V }",
            "{ let _: &'static (dyn Tr2 + Send) = $f(); }",
        )
        .origin(Origin::Forwarded { inner: "$u:ty", pass: "$t + Send" })
        .edition("2018"),
];

#[derive(Clone, Copy, PartialEq)]
enum Variant {
    Toolgate,
    Hand,
}

impl Variant {
    fn name(self) -> &'static str {
        match self {
            Variant::Toolgate => "via",
            Variant::Hand => "hand",
        }
    }

    /// `text` with the markers of `Row::item` replaced.
    fn write(self, text: &str) -> String {
        let (attr, konst) = match self {
            Variant::Toolgate => ("#[toolgate::attr(all(), const)]", ""),
            Variant::Hand => ("", "const "),
        };
        text.replace("ATTR", attr).replace("CONST ", konst)
    }
}

/// One input of one row.
#[derive(Clone, Copy)]
struct Case {
    index: usize,
    input: usize,
}

impl Case {
    fn row(self) -> &'static Row {
        &ROWS[self.index]
    }
}

impl std::fmt::Display for Case {
    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
        let row = self.row();
        write!(f, "row `{}` ({}, {}, `{}`)", row.matcher, row.kind, row.position, row.each_input()[self.input])
    }
}

impl Row {
    fn each_input(&self) -> Vec<&'static str> {
        if self.inputs.is_empty() {
            vec![self.input]
        } else {
            self.inputs.to_vec()
        }
    }

    fn item_for(&self, variant: Variant) -> String {
        let item = if self.item.contains("ATTR") {
            self.item.to_string()
        } else {
            format!("ATTR pub CONST fn f{}", self.item)
        };
        let item = match self.origin {
            Origin::ProcMacro => format!("#[invisible::wrap] {}", item),
            _ => item,
        };
        variant.write(&item)
    }

    /// The macros of row `index` for `variants`, in the crate that uses them.
    fn local_macros(&self, index: usize, variants: &[Variant]) -> String {
        let mut text = String::new();
        for &variant in variants {
            let name = format!("{}_{}", variant.name(), index);
            let item = self.item_for(variant);
            match self.origin {
                Origin::Local | Origin::ProcMacro => {
                    let _ = writeln!(text, "macro_rules! {} {{ ({}) => {{ {} }}; }}", name, self.matcher, item);
                }
                Origin::Forwarded { inner, pass } => {
                    let _ = writeln!(
                        text,
                        "macro_rules! {} {{ ({}) => {{ {}_inner!({}); }}; }}",
                        name,
                        self.matcher,
                        name,
                        variant.write(pass)
                    );
                    let _ = writeln!(text, "macro_rules! {}_inner {{ ({}) => {{ {} }}; }}", name, inner, item);
                }
                Origin::Relayed { layers, pass } => {
                    let layer = |n: usize| if n == 0 { name.clone() } else { format!("{}_{}", name, n) };
                    for n in 0..layers {
                        let _ = writeln!(
                            text,
                            "macro_rules! {} {{ ({}) => {{ {}!({}); }}; }}",
                            layer(n),
                            self.matcher,
                            layer(n + 1),
                            pass
                        );
                    }
                    let _ =
                        writeln!(text, "macro_rules! {} {{ ({}) => {{ {} }}; }}", layer(layers), self.matcher, item);
                }
                Origin::Dependency => {}
            }
        }
        text
    }

    /// The macros of row `index` that the dependency crate exports.
    fn exported_macros(&self, index: usize) -> String {
        let mut text = String::new();
        if let Origin::Dependency = self.origin {
            for variant in [Variant::Toolgate, Variant::Hand] {
                let _ = writeln!(
                    text,
                    "#[macro_export]\nmacro_rules! {}_{} {{ ({}) => {{ {} }}; }}",
                    variant.name(),
                    index,
                    self.matcher,
                    self.item_for(variant)
                );
            }
        }
        text
    }

    /// Row `index` as a module of the crate: the macros, the functions made
    /// by `variants` from the inputs numbered `inputs` (module `via_N` or
    /// `hand_N` for input N), and with `checks` the const items that call
    /// them.
    fn module(&self, index: usize, variants: &[Variant], inputs: &[usize], checks: bool) -> String {
        let mut text = format!("/// {}: {}\npub mod row_{} {{\nuse crate::*;\n", self.kind, self.position, index);
        text += &self.local_macros(index, variants);
        for &variant in variants {
            let path = match self.origin {
                Origin::Dependency => "fragment_macros::",
                _ => "",
            };
            for &input in inputs {
                let module = format!("{}_{}", variant.name(), input);
                let _ = writeln!(
                    text,
                    "pub mod {} {{ use crate::*; {}{}_{}!({}); }}",
                    module,
                    path,
                    variant.name(),
                    index,
                    variant.write(self.each_input()[input])
                );
                if checks {
                    let _ =
                        writeln!(text, "const _: () = {};", self.check.replace("$f", "$m::f").replace("$m", &module));
                }
            }
        }
        text + "}\n"
    }
}

/// A crate's source: the nightly features, the prelude and the modules.
fn crate_source(features: &str, modules: &str) -> String {
    let features = if features.is_empty() { String::new() } else { format!("#![feature({})]\n", features) };
    format!("{}#![deny(warnings)]\n#![allow(unused_imports)]\n{}\n{}", features, PRELUDE, modules)
}

/// One toolchain's compilers.
struct Toolchain {
    name: &'static str,
    nightly: bool,
    cargo: fn() -> Command,
    rustc: fn() -> Command,
}

fn nightly_cargo() -> Command {
    let mut command = Command::new("cargo");
    command.arg("+nightly");
    command
}

fn nightly_rustc() -> Command {
    let mut command = Command::new("rustc");
    command.arg("+nightly");
    command
}

/// The running toolchain, and nightly if rustup has one and it is not the
/// running one. Each builds toolgate in a target directory of its name.
fn toolchains() -> Vec<Toolchain> {
    if run(rustc().arg("-vV")).contains("-nightly") {
        return vec![Toolchain { name: "nightly", nightly: true, cargo, rustc }];
    }
    let mut toolchains = vec![Toolchain { name: "running", nightly: false, cargo, rustc }];
    let listed = Command::new("rustup").args(["toolchain", "list"]).output();
    if listed.map_or(false, |out| String::from_utf8_lossy(&out.stdout).lines().any(|line| line.starts_with("nightly")))
    {
        toolchains.push(Toolchain { name: "nightly", nightly: true, cargo: nightly_cargo, rustc: nightly_rustc });
    } else {
        eprintln!("const_fragments: no nightly toolchain in `rustup toolchain list`: the running one only");
    }
    toolchains
}

/// The `--extern` flags with which a toolchain compiles a row crate.
struct Dependencies {
    args: Vec<String>,
}

/// Starts rustc on `source` as a library crate `name` of `edition` in `dir`.
fn start(toolchain: &Toolchain, deps: &Dependencies, dir: &Path, name: &str, edition: &str, source: &str) -> Child {
    let file = dir.join(format!("{}.rs", name));
    fs::write(&file, source).unwrap();
    (toolchain.rustc)()
        .arg(format!("--edition={}", edition))
        .args(["--crate-type=lib", "--emit=metadata", "-D", "warnings", "--color=never"])
        .arg(format!("--crate-name={}", name))
        .args(&deps.args)
        .arg("--out-dir")
        .arg(dir)
        .arg(&file)
        .stdout(Stdio::null())
        .stderr(Stdio::piped())
        .spawn()
        .expect("cannot run rustc")
}

/// Builds toolgate, the dependency crate with the exported macros and the
/// proc macro of `Origin::ProcMacro` with `toolchain`, in `dir`.
fn dependencies(toolchain: &Toolchain, dir: &Path) -> Dependencies {
    let toolgate = build_toolgate_with((toolchain.cargo)(), &kept(&format!("const-fragments-{}", toolchain.name)));
    let exported: String = ROWS.iter().enumerate().map(|(index, row)| row.exported_macros(index)).collect();
    let source = dir.join("fragment_macros.rs");
    fs::write(&source, exported).unwrap();
    let compile = |crate_type: &str, file: &Path| {
        run((toolchain.rustc)()
            .args(["--edition=2021", "-D", "warnings"])
            .arg(format!("--crate-type={}", crate_type))
            .arg("--out-dir")
            .arg(dir)
            .arg(file));
    };
    compile("rlib", &source);
    compile("proc-macro", &manifest_dir().join("tests/const_fragments/invisible.rs"));
    let invisible: PathBuf = dir.join(format!("{}invisible{}", DLL_PREFIX, DLL_SUFFIX));
    Dependencies {
        args: vec![
            format!("--extern=toolgate={}", toolgate.display()),
            format!("--extern=fragment_macros={}", dir.join("libfragment_macros.rlib").display()),
            format!("--extern=invisible={}", invisible.display()),
        ],
    }
}

/// The error lines of rustc's diagnostics, without the summary.
fn errors(stderr: &str) -> Vec<&str> {
    stderr.lines().filter(|line| line.starts_with("error") && !line.starts_with("error: aborting due to")).collect()
}

/// Every disagreement between the two variants of the rows on `toolchain`.
fn disagreements(toolchain: &Toolchain) -> Vec<String> {
    let dir = scratch(&format!("const-fragments-{}", toolchain.name));
    let deps = dependencies(toolchain, &dir);
    let both = [Variant::Toolgate, Variant::Hand];
    let rows: Vec<(usize, &Row)> =
        ROWS.iter().enumerate().filter(|(_, row)| row.features.is_empty() || toolchain.nightly).collect();

    // The rows that compile: one crate for each edition, with the features
    // of all its rows.
    let mut crates: Vec<(&str, Vec<&str>)> = Vec::new();
    for (_, row) in rows.iter().filter(|(_, row)| row.compiles) {
        let at = match crates.iter().position(|(edition, _)| *edition == row.edition) {
            Some(at) => at,
            None => {
                crates.push((row.edition, Vec::new()));
                crates.len() - 1
            }
        };
        if !row.features.is_empty() && !crates[at].1.contains(&row.features) {
            crates[at].1.push(row.features);
        }
    }
    let mut running = Vec::new();
    for (n, (edition, features)) in crates.iter().enumerate() {
        let modules: String = rows
            .iter()
            .filter(|(_, row)| row.compiles && row.edition == *edition)
            .map(|&(index, row)| row.module(index, &both, &(0..row.each_input().len()).collect::<Vec<_>>(), true))
            .collect();
        let name = format!("compiling_rows_{}", n);
        let what = format!("the rows of edition {} that should compile", edition);
        let source = crate_source(&features.join(", "), &modules);
        running.push((Err(what), start(toolchain, &deps, &dir, &name, edition, &source)));
    }
    // The cases that fail: each alone, once per variant.
    for &(index, row) in rows.iter().filter(|(_, row)| !row.compiles) {
        for input in 0..row.each_input().len() {
            for variant in both {
                let name = format!("row_{}_{}_{}", index, input, variant.name());
                let source = crate_source(row.features, &row.module(index, &[variant], &[input], false));
                let child = start(toolchain, &deps, &dir, &name, row.edition, &source);
                running.push((Ok((Case { index, input }, variant)), child));
            }
        }
    }

    let mut problems = Vec::new();
    let mut failed: Vec<(usize, usize, Variant, String)> = Vec::new();
    for (failing, child) in running {
        let output = child.wait_with_output().unwrap();
        match failing {
            Err(what) if !output.status.success() => {
                problems.push(format!("{}: {} do not:\n{}", toolchain.name, what, all_output(&output)))
            }
            Err(_) => {}
            Ok((case, variant)) if output.status.success() => {
                problems.push(format!("{}: {} compiles {}, but should not", toolchain.name, case, variant.name()))
            }
            Ok((case, variant)) => {
                failed.push((case.index, case.input, variant, String::from_utf8_lossy(&output.stderr).into_owned()))
            }
        }
    }
    for (index, input, _, via) in failed.iter().filter(|(_, _, variant, _)| *variant == Variant::Toolgate) {
        let hand = failed.iter().find(|(i, n, variant, _)| i == index && n == input && *variant == Variant::Hand);
        if let Some((_, _, _, hand)) = hand {
            let (via, hand) = (errors(via), errors(hand));
            let agree = if ROWS[*index].extra_errors { via.first() == hand.first() } else { via == hand };
            if !agree {
                problems.push(format!(
                    "{}: {} fails differently\nthrough toolgate:\n{}\nby hand:\n{}",
                    toolchain.name,
                    Case { index: *index, input: *input },
                    via.join("\n"),
                    hand.join("\n")
                ));
            }
        }
    }
    problems
}

#[test]
fn toolgate_const_agrees_with_const_fn_written_by_hand() {
    let toolchains = toolchains();
    let problems: Vec<String> = thread::scope(|scope| {
        let runs: Vec<_> = toolchains.iter().map(|toolchain| scope.spawn(move || disagreements(toolchain))).collect();
        runs.into_iter().flat_map(|run| run.join().unwrap()).collect()
    });
    assert!(problems.is_empty(), "{}", problems.join("\n\n"));
}
