//! The macros as a crate uses them, the code of README.md's tour:
//!
//! ```sh
//! cargo run --example gates
//! ```

// Kept from 1.80 on, removed on older compilers, which keep the other one.
#[toolgate::since(1.80)]
fn answer() -> u32 {
    static ANSWER: std::sync::LazyLock<u32> = std::sync::LazyLock::new(|| 6 * 7);
    *ANSWER
}

#[toolgate::before(1.80)]
fn answer() -> u32 {
    6 * 7
}

// A `const fn` where the compiler allows it, a plain `fn` elsewhere.
#[toolgate::attr(since(1.31), const)]
fn square(x: u32) -> u32 {
    x * x
}

const NINE: u32 = square(3);

// Attributes added where the selector holds.
#[toolgate::attr(since(1.0), derive(Debug, Clone, Copy))]
struct Settings {
    verbose: bool,
}

// A selector as a `bool`, for a constant or an `if`.
const CHANNEL: &str = if toolgate::cfg!(nightly) { "a nightly" } else { "a stable or beta release" };

fn main() {
    let settings = Settings { verbose: true };
    println!("answer() = {}, NINE = {}, {:?}", answer(), NINE, settings);
    println!("compiled by {}", CHANNEL);
    if settings.verbose && toolgate::cfg!(before(1.80)) {
        println!("(std::sync::LazyLock is missing before 1.80)");
    }
}
