//! Shows what toolgate selects for the compiler that builds this example:
//!
//! ```sh
//! cargo run --example report
//! ```

/// Each selector with whether it holds, decided when this file was compiled.
macro_rules! selectors {
    ($($selector:ident $(($($args:tt)*))?,)*) => {
        [$((
            concat!(stringify!($selector), $("(", stringify!($($args)*), ")")?),
            toolgate::cfg!($selector $(($($args)*))?),
        ),)*]
    };
}

const SELECTORS: &[(&str, bool)] = &selectors![
    stable,
    beta,
    nightly,
    since(1.56),
    since(1.80),
    before(1.80),
    since(1.95),
    stable(1.95),
    stable(1.95.0),
    since(2025 - 01 - 01),
    any(beta, nightly),
    all(stable, since(1.80)),
];

/// `selector` as it is written above: `stringify!` puts spaces around the
/// `-` of a date (`2025 - 01 - 01`), which no other selector holds.
fn as_written(selector: &str) -> String {
    selector.replace(" - ", "-")
}

// One of each pair is kept, the other removed before it is compiled.
#[toolgate::stable]
fn channel() -> &'static str {
    "stable"
}

#[toolgate::beta]
fn channel() -> &'static str {
    "beta"
}

#[toolgate::nightly]
fn channel() -> &'static str {
    "nightly"
}

#[toolgate::since(1.80)]
fn lazy_lock() -> &'static str {
    "std::sync::LazyLock is there (1.80 or later)"
}

#[toolgate::before(1.80)]
fn lazy_lock() -> &'static str {
    "std::sync::LazyLock is missing (before 1.80)"
}

// `const` where the compiler allows it.
#[toolgate::attr(since(1.31), const)]
fn answer() -> u32 {
    42
}

const ANSWER: u32 = answer();

// Attributes where the selector holds.
#[toolgate::attr(since(1.0), derive(Debug))]
struct DerivedDebug;

fn main() {
    println!("Selectors, as decided for this compiler:");
    for (selector, holds) in SELECTORS {
        println!("  {:<26} {}", as_written(selector), holds);
    }
    println!();
    println!("Kept items:");
    println!("  channel()   -> {}", channel());
    println!("  lazy_lock() -> {}", lazy_lock());
    println!("  answer()    -> {} (a const fn)", ANSWER);
    println!("  {:?} (a derived Debug)", DerivedDebug);
}
