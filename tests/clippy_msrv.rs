//! The `clippy-msrv` feature through clippy itself: each kept item is linted
//! against the oldest release that compiles it, a crate that forbids
//! `clippy::incompatible_msrv` can use every macro, and plain builds stay
//! warning-free down to Rust 1.63. Runs with the toolchain that runs the
//! tests (`cargo test` and `cargo +nightly test` cover stable and nightly);
//! whether an item is kept on it is told by `toolgate::cfg!`, built by the
//! same compiler.

mod support;

use std::collections::BTreeSet;
use std::fs;
use std::io::{self, Write};
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

use support::{all_output, cargo, core_macros, kept, manifest_dir, scratch};

/// A function body using an API, and the releases from which it is stable
/// and stable in a `const` context.
#[derive(Clone, Copy)]
struct Api {
    /// What follows `fn NAME`.
    function: &'static str,
    stable: &'static str,
    in_const: &'static str,
}

const ONCE_LOCK: Api =
    Api { function: "() -> u32 { *std::sync::OnceLock::new().get_or_init(|| 1) }", stable: "1.70.0", in_const: "" };
const ILOG2: Api = Api { function: "(x: u32) -> u32 { x.ilog2() }", stable: "1.67.0", in_const: "1.67.0" };
const SPLIT_AT_CHECKED: Api =
    Api { function: "(v: &[u8]) -> Option<(&[u8], &[u8])> { v.split_at_checked(1) }", stable: "1.80.0", in_const: "" };
const UNWRAP: Api = Api { function: "(x: Option<u32>) -> u32 { x.unwrap() }", stable: "1.0.0", in_const: "1.83.0" };
const ISQRT: Api = Api { function: "(x: u32) -> u32 { x.isqrt() }", stable: "1.84.0", in_const: "1.84.0" };
const MIDPOINT: Api = Api { function: "(x: u32) -> u32 { x.midpoint(1) }", stable: "1.85.0", in_const: "1.85.0" };
const POP_IF: Api =
    Api { function: "(v: &mut Vec<u32>) -> Option<u32> { v.pop_if(|x| *x > 1) }", stable: "1.86.0", in_const: "" };

/// One gated function: `form` with `{fn}` standing for the function (and
/// `{n}` for a number of its own), the API its body uses, the crate's
/// `rust-version`, whether the compiler at hand keeps the function, and the
/// MSRV clippy then reports it under, or `None` for no warning.
struct Row {
    form: &'static str,
    api: Api,
    minimum: Option<&'static str>,
    kept: bool,
    warns_at: Option<&'static str>,
    /// Whether the items are a macro's, out of the gate's reach: the
    /// warning shows without the feature too.
    unreached: bool,
}

const fn row(
    form: &'static str,
    api: Api,
    minimum: Option<&'static str>,
    kept: bool,
    warns_at: Option<&'static str>,
) -> Row {
    Row { form, api, minimum, kept, warns_at, unreached: false }
}

impl Row {
    fn unreached(self) -> Row {
        Row { unreached: true, ..self }
    }
}

const MIN: Option<&str> = Some("1.63");
const NO_MIN: Option<&str> = None;
const AT_MIN: Option<&str> = Some("1.63.0");

fn rows() -> Vec<Row> {
    vec![
        // Holding from 1.0 on: the crate's minimum compiles the item.
        row("#[toolgate::since(1.40)]\n{fn}", ONCE_LOCK, MIN, true, AT_MIN),
        row("#[toolgate::since(1.0)]\n{fn}", ONCE_LOCK, MIN, true, AT_MIN),
        row("#[toolgate::stable]\n{fn}", ONCE_LOCK, MIN, toolgate::cfg!(stable), AT_MIN),
        row("#[toolgate::not(nightly)]\n{fn}", ONCE_LOCK, MIN, toolgate::cfg!(not(nightly)), AT_MIN),
        row("#[toolgate::any(stable, beta)]\n{fn}", ONCE_LOCK, MIN, toolgate::cfg!(any(stable, beta)), AT_MIN),
        row("#[toolgate::before(1.99)]\n{fn}", ONCE_LOCK, MIN, toolgate::cfg!(before(1.99)), AT_MIN),
        // Above the minimum: the least release at which the selector holds.
        row("#[toolgate::since(1.70)]\n{fn}", ONCE_LOCK, MIN, true, None),
        row("#[toolgate::since(1.70)]\n{fn}", ISQRT, MIN, true, Some("1.70.0")),
        row("#[toolgate::any(before(1.60), since(1.80))]\n{fn}", SPLIT_AT_CHECKED, MIN, true, None),
        row("#[toolgate::any(before(1.60), since(1.80))]\n{fn}", ISQRT, MIN, true, Some("1.80.0")),
        row(
            "#[toolgate::all(stable, since(1.70), not(stable(1.70)))]\n{fn}",
            ISQRT,
            MIN,
            toolgate::cfg!(stable),
            Some("1.71.0"),
        ),
        // Nightly compilers: any nightly from the minimum on, or those from
        // a day on, 2025-01-01's being 1.85.
        row("#[toolgate::nightly]\n{fn}", ISQRT, MIN, toolgate::cfg!(nightly), AT_MIN),
        row("#[toolgate::any(since(1.84), nightly)]\n{fn}", ISQRT, MIN, true, AT_MIN),
        row("#[toolgate::all(nightly, since(1.84))]\n{fn}", ISQRT, MIN, toolgate::cfg!(nightly), None),
        row("#[toolgate::since(2025-01-01)]\n{fn}", MIDPOINT, MIN, toolgate::cfg!(since(2025 - 01 - 01)), None),
        row("#[toolgate::since(2025-01-01)]\n{fn}", POP_IF, MIN, toolgate::cfg!(since(2025 - 01 - 01)), Some("1.85.0")),
        // `attr` removes nothing; a `const fn` is checked where it is const.
        row("#[toolgate::attr(since(1.84), inline)]\n{fn}", ISQRT, MIN, true, AT_MIN),
        row("#[toolgate::attr(since(1.83), const)]\n{fn}", ISQRT, MIN, true, Some("1.83.0")),
        row("#[toolgate::attr(since(1.66), const)]\n{fn}", UNWRAP, MIN, true, Some("1.66.0")),
        row("#[toolgate::attr(since(1.83), const)]\n{fn}", UNWRAP, MIN, true, None),
        // The documented miss: on 1.63 to 1.66 the function is a plain one
        // and `ilog2` is missing, but clippy checks the const fn at 1.83.
        row("#[toolgate::attr(since(1.83), const)]\n{fn}", ILOG2, MIN, true, None),
        // The documented limit of nested gates: the inner one cannot see the
        // outer one, and `split_at_checked` is reported at 1.70.
        row(
            "#[toolgate::since(1.80)]\npub mod modern_{n} {\n#[toolgate::since(1.70)]\n{fn}\n}",
            SPLIT_AT_CHECKED,
            MIN,
            true,
            Some("1.70.0"),
        ),
        // Stacked on one item, or on an item with its own mark: one mark, for
        // the later release.
        row("#[toolgate::since(1.80)]\n#[toolgate::attr(since(1.83), const)]\n{fn}", UNWRAP, MIN, true, None),
        row("#[toolgate::since(1.80)]\n#[toolgate::attr(since(1.83), const)]\n{fn}", ISQRT, MIN, true, Some("1.83.0")),
        row("#[toolgate::since(1.70)]\n#[clippy::msrv = \"1.80\"]\n{fn}", SPLIT_AT_CHECKED, MIN, true, None),
        row("#[toolgate::since(1.70)]\n#[clippy::msrv = \"1.80\"]\n{fn}", ISQRT, MIN, true, Some("1.80.0")),
        // The documented limit of macros: no mark reaches what a gated call
        // or definition makes, and a gate inside the definition marks it.
        row(
            "macro_rules! make_{n} {\n() => {\n{fn}\n};\n}\n#[toolgate::since(1.70)]\nmake_{n}!();",
            ISQRT,
            MIN,
            true,
            AT_MIN,
        )
        .unreached(),
        row(
            "#[toolgate::since(1.70)]\nmacro_rules! make_{n} {\n() => {\n{fn}\n};\n}\nmake_{n}!();",
            ISQRT,
            MIN,
            true,
            AT_MIN,
        )
        .unreached(),
        row(
            "macro_rules! make_{n} {\n() => {\n#[toolgate::since(1.70)]\n{fn}\n};\n}\nmake_{n}!();",
            ISQRT,
            MIN,
            true,
            Some("1.70.0"),
        ),
        // No `rust-version`: the minimum is 1.0, and clippy checks nothing
        // ungated.
        row("#[toolgate::stable]\n{fn}", ISQRT, NO_MIN, toolgate::cfg!(stable), None),
        row("#[toolgate::since(1.70)]\n{fn}", ISQRT, NO_MIN, true, Some("1.70.0")),
        row("#[toolgate::attr(since(1.66), const)]\n{fn}", UNWRAP, NO_MIN, true, Some("1.66.0")),
    ]
}

/// The library of the rows with `minimum`, and the warnings clippy should
/// give on it with the feature on or off: `(message, "src/lib.rs:LINE")`.
fn table_crate(minimum: Option<&str>, feature: bool) -> (String, BTreeSet<(String, String)>) {
    let mut lib = String::new();
    let mut expected = BTreeSet::new();
    for (n, row) in rows().iter().enumerate().filter(|(_, row)| row.minimum == minimum) {
        let function = format!("pub fn f{}{}", n, row.api.function);
        let text = row.form.replace("{n}", &n.to_string()).replace("{fn}", &function);
        let line = lib.lines().count() + text.lines().position(|l| l.starts_with("pub fn")).unwrap() + 1;
        lib.push_str(&text);
        lib.push_str("\n\n");
        if let (true, true, Some(msrv)) = (row.kept, feature || row.unreached, row.warns_at) {
            let in_const = row.form.contains(", const)");
            let (context, since) =
                if in_const { (" in a `const` context", row.api.in_const) } else { ("", row.api.stable) };
            let message = format!(
                "current MSRV (Minimum Supported Rust Version) is `{}` but this item is stable{} since `{}`",
                msrv, context, since
            );
            expected.insert((message, format!("src/lib.rs:{}", line)));
        }
    }
    (lib, expected)
}

/// A crate that forbids the lint and uses every macro, each where it
/// holds on some supported compiler, with bodies that compile wherever they
/// are kept: clippy has nothing to report.
const FORBIDDING: &str = "\
#![forbid(clippy::incompatible_msrv)]

#[toolgate::stable]
pub fn on_stable() -> u32 { 1 }

#[toolgate::beta]
pub fn on_beta() -> u32 { 2 }

#[toolgate::nightly]
pub fn on_nightly() -> u32 { 3 }

#[toolgate::since(1.84)]
pub fn root(x: u32) -> u32 { x.isqrt() }

#[toolgate::before(1.84)]
pub fn root(x: u32) -> u32 { x / 2 }

#[toolgate::not(nightly)]
pub fn released() -> bool { true }

#[toolgate::any(since(1.84), nightly)]
pub fn recent(x: u32) -> u32 { x + 1 }

#[toolgate::all(since(1.80), not(nightly))]
pub fn lazy() -> u32 { *std::sync::LazyLock::new(|| 1) }

#[toolgate::since(2025-01-01)]
pub fn middle(x: u32) -> u32 { x.midpoint(1) }

#[toolgate::attr(not(nightly), derive(Debug))]
pub struct Report;

#[toolgate::attr(since(1.83), const)]
pub fn first(x: Option<u32>) -> u32 { x.unwrap() }

pub const ON_NIGHTLY: bool = toolgate::cfg!(nightly);

#[cfg(test)]
mod tests {
    #[toolgate::attr(not(nightly), ignore)]
    #[test]
    fn flaky_on_stable() {}
}
";

/// Says why a test did not run, past the test harness's output capture.
fn skip(test: &str, reason: &str) {
    let _ = writeln!(io::stderr(), "{}: skipped: {}", test, reason);
}

fn clippy_installed() -> bool {
    cargo().args(["clippy", "--version"]).output().map(|o| o.status.success()).unwrap_or(false)
}

/// A library crate `name` with `minimum` as its `rust-version` and `lib` as
/// its src/lib.rs, depending on this crate with the feature on or off.
fn write_crate(name: &str, minimum: Option<&str>, feature: bool, lib: &str) -> PathBuf {
    let dir = scratch(name);
    let rust_version = minimum.map(|m| format!("rust-version = \"{}\"\n", m)).unwrap_or_default();
    let features = if feature { ", features = [\"clippy-msrv\"]" } else { "" };
    let manifest = format!(
        "[package]\nname = \"{}\"\nversion = \"0.0.0\"\nedition = \"2021\"\n{}\n\
         [dependencies]\ntoolgate = {{ path = {:?}{} }}\n\n[workspace]\n",
        name,
        rust_version,
        manifest_dir(),
        features
    );
    fs::create_dir_all(dir.join("src")).unwrap();
    fs::write(dir.join("Cargo.toml"), manifest).unwrap();
    fs::write(dir.join("src").join("lib.rs"), lib).unwrap();
    dir
}

/// `cargo ARGS` on the crate in `dir`, in a target directory kept between
/// runs.
fn cargo_on(args: &[&str], dir: &Path) -> Output {
    let mut command = cargo();
    // Cargo runs these tests with this crate's OUT_DIR; only the nested build
    // script may set one.
    command
        .args(args)
        .arg("--manifest-path")
        .arg(dir.join("Cargo.toml"))
        .arg("--target-dir")
        .arg(kept("clippy-msrv-target"))
        .env_remove("OUT_DIR");
    command.output().unwrap_or_else(|err| panic!("cannot run {:?}: {}", command, err))
}

/// The compiler's warnings in `output` (lines `warning: ...` or
/// `warning[CODE]: ...` that are not the closing count), each with the
/// `file:line` it points at; a message repeated on one line counts once.
fn warnings(output: &Output) -> BTreeSet<(String, String)> {
    let text = String::from_utf8_lossy(&output.stderr);
    let lines: Vec<&str> = text.lines().collect();
    let mut found = BTreeSet::new();
    for (i, line) in lines.iter().enumerate() {
        let message = line.strip_prefix("warning").and_then(|rest| {
            let rest = if rest.starts_with('[') { &rest[rest.find(']')? + 1..] } else { rest };
            rest.strip_prefix(": ")
        });
        if let Some(message) = message {
            if message.contains("generated") && message.contains("warning") {
                continue;
            }
            let at = lines.get(i + 1).and_then(|next| next.trim_start().strip_prefix("--> ")).unwrap_or("");
            let file_line: Vec<&str> = at.splitn(3, ':').take(2).collect();
            found.insert((message.to_string(), file_line.join(":")));
        }
    }
    found
}

#[test]
fn clippy_lints_each_kept_item_against_the_oldest_release_that_compiles_it() {
    if !clippy_installed() {
        return skip("clippy_lints_each_kept_item_against_the_oldest_release_that_compiles_it", "no clippy");
    }
    for (name, minimum) in [("clippy-msrv-table", MIN), ("clippy-msrv-table-unset", NO_MIN)] {
        let (lib, expected) = table_crate(minimum, true);
        let dir = write_crate(name, minimum, true, &lib);
        let output = cargo_on(&["clippy"], &dir);
        assert!(output.status.success(), "cargo clippy failed:\n{}", all_output(&output));
        assert_eq!(
            warnings(&output),
            expected,
            "rust-version {:?}, src/lib.rs:\n{}\n{}",
            minimum,
            lib,
            all_output(&output)
        );
    }
}

/// Clippy's own minimum is the `msrv` of its configuration file where that
/// sets one, above or below the `rust-version`, and no item is marked below
/// it: with `msrv = "1.70"` and no `rust-version`, `since(1.50)` gives no
/// mark (that would lower the check of an API of 1.60), and with `msrv =
/// "1.38"` below `rust-version = "1.39"`, `since(1.39)` gives one.
#[test]
fn clippy_marks_against_the_msrv_of_its_configuration_file() {
    if !clippy_installed() {
        return skip("clippy_marks_against_the_msrv_of_its_configuration_file", "no clippy");
    }
    let warning = |msrv: &str, since: &str, line: usize| {
        let message = format!(
            "current MSRV (Minimum Supported Rust Version) is `{}` but this item is stable since `{}`",
            msrv, since
        );
        (message, format!("src/lib.rs:{}", line))
    };
    let abs_diff = "(x: u32) -> u32 { x.abs_diff(1) }";
    let checked = "(x: std::time::Instant) -> bool { x.checked_duration_since(x).is_some() }";
    let isqrt = ISQRT.function;
    let crates = [
        (
            "clippy-msrv-config-above",
            None,
            "clippy.toml",
            "msrv = \"1.70\"\n",
            format!("#[toolgate::since(1.50)]\npub fn a{}\n#[toolgate::since(1.80)]\npub fn b{}\n", abs_diff, isqrt),
            vec![warning("1.80.0", "1.84.0", 4)],
        ),
        (
            "clippy-msrv-config-below",
            Some("1.39"),
            ".clippy.toml",
            "msrv = \"1.38\"\n",
            format!("#[toolgate::since(1.39)]\npub fn a{}\npub fn b{}\n", checked, checked),
            vec![
                warning("1.38.0", "1.39.0", 3),
                (
                    "the MSRV in `clippy.toml` and `Cargo.toml` differ; using `1.38.0` from `clippy.toml`".to_string(),
                    String::new(),
                ),
            ],
        ),
    ];
    for (name, minimum, file, config, lib, expected) in crates {
        let dir = write_crate(name, minimum, true, &lib);
        // Edition 2021 asks for a rust-version of 1.56 or later.
        let manifest = fs::read_to_string(dir.join("Cargo.toml")).unwrap();
        fs::write(dir.join("Cargo.toml"), manifest.replace("edition = \"2021\"", "edition = \"2018\"")).unwrap();
        fs::write(dir.join(file), config).unwrap();
        let output = cargo_on(&["clippy"], &dir);
        assert!(output.status.success(), "cargo clippy failed:\n{}", all_output(&output));
        let expected: BTreeSet<(String, String)> = expected.into_iter().collect();
        assert_eq!(warnings(&output), expected, "{}: src/lib.rs:\n{}\n{}", name, lib, all_output(&output));
    }
}

#[test]
fn rustc_builds_the_marked_items_without_warnings() {
    let (lib, _) = table_crate(MIN, true);
    let dir = write_crate("clippy-msrv-build", MIN, true, &lib);
    let output = cargo_on(&["build"], &dir);
    assert!(output.status.success(), "cargo build failed:\n{}", all_output(&output));
    assert_eq!(warnings(&output), BTreeSet::new(), "{}", all_output(&output));
}

#[test]
fn a_crate_that_forbids_the_lint_uses_every_macro() {
    for (name, _) in core_macros() {
        assert!(FORBIDDING.contains(&format!("toolgate::{}", name)), "FORBIDDING does not use `toolgate::{}`", name);
    }
    if !clippy_installed() {
        return skip("a_crate_that_forbids_the_lint_uses_every_macro", "no clippy");
    }
    let dir = write_crate("clippy-msrv-forbid", MIN, true, FORBIDDING);
    for args in [&["clippy", "--all-targets"][..], &["build"]] {
        let output = cargo_on(args, &dir);
        assert!(output.status.success(), "cargo {:?} failed:\n{}", args, all_output(&output));
        assert_eq!(warnings(&output), BTreeSet::new(), "cargo {:?}:\n{}", args, all_output(&output));
    }
}

/// Without the feature every kept item is behind the allow, as before: no
/// row is reported but those of the items a gated macro call or definition
/// makes, which the allow does not reach, and forbidding the lint fails.
#[test]
fn without_the_feature_kept_items_are_hidden_from_the_lint() {
    if !clippy_installed() {
        return skip("without_the_feature_kept_items_are_hidden_from_the_lint", "no clippy");
    }
    let (lib, expected) = table_crate(MIN, false);
    let dir = write_crate("clippy-msrv-off", MIN, false, &lib);
    let output = cargo_on(&["clippy"], &dir);
    assert!(output.status.success(), "cargo clippy failed:\n{}", all_output(&output));
    assert_eq!(warnings(&output), expected, "{}", all_output(&output));

    let dir = write_crate("clippy-msrv-off-forbid", MIN, false, FORBIDDING);
    let output = cargo_on(&["clippy"], &dir);
    assert!(!output.status.success(), "cargo clippy passed:\n{}", all_output(&output));
    assert!(all_output(&output).contains("E0453"), "{}", all_output(&output));
}

/// Debian's cargo and rustc 1.63, older than the tool attribute's users
/// expect: they must accept `#[clippy::msrv]` and the forbidden lint's name
/// in silence.
#[test]
fn an_old_rustc_builds_the_marked_items_without_warnings() {
    let (old_cargo, old_rustc) = (Path::new("/usr/bin/cargo"), Path::new("/usr/bin/rustc"));
    if !old_cargo.exists() || !old_rustc.exists() {
        return skip("an_old_rustc_builds_the_marked_items_without_warnings", "no /usr/bin/cargo and /usr/bin/rustc");
    }
    let dir = write_crate("clippy-msrv-old", MIN, true, FORBIDDING);
    let mut command = Command::new(old_cargo);
    command
        .arg("build")
        .arg("--manifest-path")
        .arg(dir.join("Cargo.toml"))
        .arg("--target-dir")
        .arg(kept("clippy-msrv-old-target"))
        .env("RUSTC", old_rustc)
        .env_remove("RUSTC_WRAPPER")
        .env_remove("RUSTC_WORKSPACE_WRAPPER")
        .env_remove("OUT_DIR");
    let output = command.output().unwrap_or_else(|err| panic!("cannot run {:?}: {}", command, err));
    assert!(output.status.success(), "{:?} failed:\n{}", command, all_output(&output));
    assert_eq!(warnings(&output), BTreeSet::new(), "{}", all_output(&output));
}
