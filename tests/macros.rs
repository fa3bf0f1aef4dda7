//! The macros as a crate uses them, through the real compiler.
//!
//! A kept item is used below and a dropped one has a kept twin of the same
//! name, so that a wrong decision fails the build (a missing or a duplicate
//! definition). Everything here holds on every compiler the crate supports,
//! stable or not; what depends on the compiler at hand is in toolchains.rs.

use std::mem::size_of;

/// Defines `$name::KEPT`, true when `#[toolgate::$attr(...)]` keeps an item
/// and false when `#[toolgate::not($attr(...))]` keeps it instead, and checks
/// that `cfg!` of the same selector agrees.
macro_rules! twins {
    ($($name:ident: $attr:ident $(($($args:tt)*))?;)*) => {$(
        mod $name {
            #[toolgate::$attr $(($($args)*))?]
            pub const KEPT: bool = true;
            #[toolgate::not($attr $(($($args)*))?)]
            pub const KEPT: bool = false;
            const _: () = assert!(KEPT == toolgate::cfg!($attr $(($($args)*))?));
        }
    )*};
}

twins! {
    stable_bare: stable;
    stable_release: stable(1.34);
    beta_bare: beta;
    nightly_bare: nightly;
    nightly_dated: nightly(2025-01-01);
    since_release: since(1.34);
    since_patch: since(1.34.2);
    since_date: since(2016-01-01);
    before_release: before(1.34);
    before_date: before(2016-01-01);
    not_nested: not(any(beta, nightly));
    any_list: any(before(1.0), since(1.34),);
    all_list: all(since(1.31), not(before(1.34)));
}

// Empty parentheses on an attribute are no arguments at all, while the
// selector `stable()` lacks its release.
mod stable_empty_parens {
    #[toolgate::stable()]
    pub const KEPT: bool = true;
    #[toolgate::not(stable)]
    pub const KEPT: bool = false;
}

// Facts of every supported compiler (1.63 or later, of any channel).
const _: () = assert!(since_release::KEPT && since_patch::KEPT && !before_release::KEPT);
const _: () = assert!(!stable_release::KEPT && all_list::KEPT && any_list::KEPT);
const _: () = assert!(stable_bare::KEPT == stable_empty_parens::KEPT);
// Exactly one channel holds; a dev build counts as a nightly.
const _: () = assert!(stable_bare::KEPT as u8 + beta_bare::KEPT as u8 + nightly_bare::KEPT as u8 == 1);
// Stable and beta order before every nightly date; nightlies of 2016 on and
// dev builds after.
const _: () = assert!(since_date::KEPT == nightly_bare::KEPT && before_date::KEPT != since_date::KEPT);
const _: () = assert!(!nightly_dated::KEPT || nightly_bare::KEPT);
const _: () = assert!(not_nested::KEPT == stable_bare::KEPT);

// `cfg!` on its own: empty lists, nesting, trailing commas.
const _: () = assert!(toolgate::cfg!(all()) && !toolgate::cfg!(any()));
const _: () = assert!(toolgate::cfg!(not(any())) && !toolgate::cfg!(not(all())));
const _: () = assert!(toolgate::cfg!(any(stable, beta, nightly,)));
const _: () = assert!(toolgate::cfg!(not(before(1.34),)));
const _: () = assert!(toolgate::cfg!(since(1.034)) && !toolgate::cfg!(since(1.65535.65535)));

// A kept item keeps its own attributes and body; the attribute form and the
// expression form run in ordinary code too.
#[toolgate::since(1.34)]
#[inline]
fn chosen() -> &'static str {
    "since 1.34"
}

#[toolgate::before(1.34)]
fn chosen() -> &'static str {
    "before 1.34"
}

#[test]
fn kept_items_are_the_selected_twins() {
    assert_eq!(chosen(), "since 1.34");
    let channel = if toolgate::cfg!(stable) {
        "stable"
    } else if toolgate::cfg!(beta) {
        "beta"
    } else {
        "nightly"
    };
    assert_eq!(stable_bare::KEPT, channel == "stable");
}

// ---- `attr`: attributes take effect only where the selector holds --------

#[toolgate::attr(since(1.0), repr(C, packed))]
#[allow(dead_code)]
struct Packed {
    a: u8,
    b: u32,
}

#[toolgate::attr(before(1.0), repr(C, packed))]
#[allow(dead_code)]
struct NotPacked {
    a: u8,
    b: u32,
}

const _: () = assert!(size_of::<Packed>() == 5 && size_of::<NotPacked>() == 8);

// Several attributes, with a trailing comma.
#[toolgate::attr(all(), derive(Debug, PartialEq), derive(Clone))]
struct Derived(u8);

// A false selector adds nothing: a derived Debug would collide with this one.
#[toolgate::attr(any(), derive(Debug))]
struct HandWritten;

impl std::fmt::Debug for HandWritten {
    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
        f.write_str("by hand")
    }
}

#[test]
fn attr_adds_derives_where_the_selector_holds() {
    let value = Derived(7);
    assert_eq!(value.clone(), value);
    assert_eq!(format!("{:?} {:?}", value, HandWritten), "Derived(7) by hand");
}

// `ignore` and `should_panic` on tests: each test fails if the decision is
// wrong.
#[toolgate::attr(since(1.0), ignore)]
#[test]
fn ignored_where_the_selector_holds() {
    panic!("this test is ignored by #[toolgate::attr(since(1.0), ignore)]");
}

#[toolgate::attr(before(1.0), should_panic)]
#[test]
fn not_marked_should_panic_where_the_selector_fails() {}

// ---- `attr(..., const)`: functions usable in const context ---------------

#[toolgate::attr(since(1.31), const)]
fn square(x: u32) -> u32 {
    x * x
}

#[toolgate::attr(all(), const)]
/// Outer attributes and qualifiers stay in place: `pub const unsafe extern "C" fn`.
///
/// # Safety
///
/// Always safe to call; `unsafe` is here for where `const` goes.
#[inline]
pub unsafe extern "C" fn successor(x: u32) -> u32 {
    x + 1
}

struct Meters(u32);

impl Meters {
    #[toolgate::attr(since(1.31), const)]
    pub fn new(value: u32) -> Meters {
        Meters(value)
    }
}

const SQUARE: u32 = square(7);
const SUCCESSOR: u32 = unsafe { successor(41) };
const TEN: Meters = Meters::new(10);
const _: () = assert!(SQUARE == 49 && SUCCESSOR == 42 && TEN.0 == 10);

// A false selector leaves the item alone, even one that is not a function.
#[toolgate::attr(before(1.0), const)]
fn at_run_time() -> u32 {
    SQUARE + 1
}

#[toolgate::attr(before(1.0), const)]
struct NotAFunction;

#[test]
fn const_insertion_keeps_functions_callable_at_run_time() {
    assert_eq!((square(3), unsafe { successor(1) }, Meters::new(2).0), (9, 2, 2));
    assert_eq!(at_run_time(), 50);
    let _ = NotAFunction;
}

// ---- Arguments from `macro_rules!` fragments ------------------------------
//
// `expr`, `meta` and `item` fragments reach a macro wrapped in invisible
// groups; the macros read through them as through the bare tokens.

macro_rules! gated_on {
    ($bound:expr, $selector:meta, $attribute:meta, $function:item) => {
        #[toolgate::since($bound)]
        pub const SINCE: bool = true;
        #[toolgate::before($bound)]
        pub const SINCE: bool = false;

        pub const SELECTED: bool = toolgate::cfg!($selector);
        pub const NESTED: bool = toolgate::cfg!(all(since($bound), $selector));

        #[toolgate::attr($selector, $attribute)]
        pub struct Decorated;

        #[toolgate::attr($selector, const)]
        $function
    };
}

mod fragments {
    gated_on!(
        1.34,
        not(before(1.31)),
        derive(Debug),
        pub fn seven() -> u32 {
            7
        }
    );
}

const _: () = assert!(fragments::SINCE && fragments::SELECTED && fragments::NESTED);
const SEVEN: u32 = fragments::seven();

#[test]
fn fragments_select_like_bare_tokens() {
    assert_eq!(format!("{:?} {}", fragments::Decorated, SEVEN), "Decorated 7");
}

// ---- `const` through fragments ---------------------------------------------
//
// Fragments after `fn` reach the compiler as the groups they came in, so
// `&'static $t` with `dyn Tr + Sync` stays one type and `$e * 2` with `1 + 2`
// stays `(1 + 2) * 2`; `vis` and `meta` fragments before `fn` are read
// through for the qualifiers.

macro_rules! const_getters {
    ($v:vis, $m:meta, $t:ty, $e:expr, $p:path, $b:block) => {
        #[toolgate::attr(all(), const)]
        #[$m]
        $v fn by_type() -> &'static $t { &V }
        #[toolgate::attr(all(), const)]
        $v unsafe fn by_expr() -> u32 { $e * 2 }
        #[toolgate::attr(all(), const)]
        $v fn by_path() -> $p { <$p>::MAX }
        #[toolgate::attr(all(), const)]
        $v fn by_block() -> u32 $b
    };
}

mod const_fragments {
    pub trait Tr {}
    impl Tr for () {}
    const V: () = ();
    const_getters!(pub, inline, dyn Tr + Sync, 1 + 2, u8, { 7 });
}

const _: &(dyn const_fragments::Tr + Sync) = const_fragments::by_type();
const _: () = assert!(unsafe { const_fragments::by_expr() } == 6);
const _: () = assert!(const_fragments::by_path() == 255 && const_fragments::by_block() == 7);
