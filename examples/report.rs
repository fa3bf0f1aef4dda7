//! Shows which compiler toolgate decided for, and what it selects there:
//!
//! ```sh
//! cargo run --example report
//! cargo +nightly run --example report
//! ```

/// The `rustc -vV` text that toolgate's build script read and compiled into
/// the macros, as the C++ raw string literal it wrote (`R"tg(...)tg"`).
const RECORDED: &str = include_str!(concat!(env!("OUT_DIR"), "/toolgate_rustc_version.inc"));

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
    before(2025 - 01 - 01),
    any(beta, nightly),
    all(stable, since(1.80)),
];

/// The channel as the macros decided it: `nightly` holds on dev builds too.
const CHANNEL: &str = if toolgate::cfg!(stable) {
    "stable"
} else if toolgate::cfg!(beta) {
    "beta"
} else {
    "nightly"
};

/// `selector` as it is written above: `stringify!` puts spaces around the
/// `-` of a date (`2025 - 01 - 01`), which no other selector holds.
fn as_written(selector: &str) -> String {
    selector.replace(" - ", "-")
}

/// The text between the raw string's delimiters.
fn recorded_text() -> &'static str {
    let start = RECORDED.find('(').map_or(0, |at| at + 1);
    let end = RECORDED.rfind(')').unwrap_or(RECORDED.len());
    &RECORDED[start..end]
}

/// The value of the `name: value` line of `rustc -vV`.
fn field<'a>(text: &'a str, name: &str) -> Option<&'a str> {
    text.lines().find_map(|line| line.strip_prefix(name)?.strip_prefix(':')).map(str::trim)
}

/// The day after `date` (`YYYY-MM-DD`): a nightly's build date is the day
/// after the commit date that the compiler prints.
fn next_day(date: &str) -> Option<String> {
    let mut parts = date.split('-').map(|part| part.parse::<u32>().ok());
    let (year, month, day) = (parts.next()??, parts.next()??, parts.next()??);
    let leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    let days_in_month = match month {
        2 if leap => 29,
        2 => 28,
        4 | 6 | 9 | 11 => 30,
        1..=12 => 31,
        _ => return None,
    };
    let (year, month, day) = if day < days_in_month {
        (year, month, day + 1)
    } else if month < 12 {
        (year, month + 1, 1)
    } else {
        (year + 1, 1, 1)
    };
    Some(format!("{:04}-{:02}-{:02}", year, month, day))
}

/// Why a date bound holds or not on this compiler, the build date of a
/// nightly given.
fn date_bound_note(holds: bool, build_date: Option<&str>) -> String {
    match (CHANNEL, build_date) {
        ("nightly", Some(date)) => format!("the day compared is this nightly's build date, {}", date),
        ("nightly", None) => String::from("a dev build tells no day and orders after every date"),
        _ if holds => format!("on {} before(DATE) holds for every date: date bounds are for nightlies", CHANNEL),
        _ => String::from("date bounds hold on nightlies only; gate by release, since(1.85), for every channel"),
    }
}

// One of each pair is kept, the other removed before it is compiled.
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
    let text = recorded_text();
    let release = field(text, "release").unwrap_or("unknown");
    let numbers = release.split('-').next().unwrap_or(release);
    let commit_date = field(text, "commit-date").filter(|date| *date != "unknown");
    // A nightly is known by its build date; a dev build, or a nightly that
    // tells no commit date, by none.
    let build_date = if release.ends_with("-nightly") { commit_date.and_then(next_day) } else { None };

    println!(
        "Decided for: rustc {}, {}",
        numbers,
        if CHANNEL == "nightly" && build_date.is_none() { "dev build" } else { CHANNEL }
    );
    println!("  read by toolgate's build from `{}`", text.lines().next().unwrap_or(""));
    match (CHANNEL, &build_date) {
        ("nightly", Some(date)) => println!(
            "  `nightly({})` holds: a nightly's date is its build date, the day after the commit date {}",
            date,
            commit_date.unwrap_or("")
        ),
        ("nightly", None) => println!("  a dev build: `nightly` holds, no `nightly(DATE)` does"),
        _ => {}
    }
    println!();
    println!("Selectors, as decided for this compiler:");
    for (selector, holds) in SELECTORS {
        let selector = as_written(selector);
        println!("  {:<26} {}", selector, holds);
        if selector.contains('-') {
            println!("  {:<26}   {}", "", date_bound_note(*holds, build_date.as_deref()));
        }
    }
    println!();
    println!("Kept items:");
    println!("  lazy_lock() -> {}", lazy_lock());
    println!("  answer()    -> {} (a const fn)", ANSWER);
    println!("  {:?} (a derived Debug)", DerivedDebug);
}
