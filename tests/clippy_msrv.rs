//! The `clippy-msrv` feature through clippy itself: a crate whose
//! `rust-version` is 1.56 has its gated items checked against their gates,
//! can forbid `clippy::incompatible_msrv`, and still builds without warnings
//! under plain rustc. Runs with the toolchain that runs the tests (`cargo
//! test` and `cargo +nightly test` cover stable and nightly).

mod support;

use std::fs;
use std::io::{self, Write};
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

use support::{all_output, cargo, kept, manifest_dir, scratch};

/// Items whose gates clippy checks: one under-gated use of `u32::isqrt`
/// (stable since 1.84) on line 3, and uses that their gates allow.
const GATED: &str = "\
// The gate is too low: isqrt is stable since 1.84.
#[toolgate::since(1.60)]
pub fn under_gated(x: u32) -> u32 { x.isqrt() }

#[toolgate::since(1.84)]
pub fn gated(x: u32) -> u32 { x.isqrt() }

#[toolgate::nightly]
pub fn on_nightly(x: u32) -> u32 { x.isqrt() }

#[toolgate::all(since(1.84), not(nightly))]
pub fn gated_off_nightly(x: u32) -> u32 { x.isqrt() }

#[toolgate::since(1.40)]
pub fn below_the_minimum(x: u32) -> u32 { x.rotate_left(1) }

#[toolgate::not(nightly)]
pub fn not_on_nightly(x: u32) -> u32 { x + 1 }
";

/// Only since-gates, in a crate that forbids the lint: nothing may allow it.
const FORBIDDING: &str = "\
#![forbid(clippy::incompatible_msrv)]

#[toolgate::since(1.84)]
pub fn gated(x: u32) -> u32 { x.isqrt() }

#[toolgate::since(1.40)]
pub fn below_the_minimum(x: u32) -> u32 { x.rotate_left(1) }

#[toolgate::since(1.60)]
pub fn old_enough(x: u32) -> u32 { x + 1 }
";

/// Says why a test did not run, past the test harness's output capture.
fn skip(test: &str, reason: &str) {
    let _ = writeln!(io::stderr(), "{}: skipped: {}", test, reason);
}

fn clippy_installed() -> bool {
    cargo().args(["clippy", "--version"]).output().map(|o| o.status.success()).unwrap_or(false)
}

/// A library crate `name` with `rust-version = "1.56"` and `lib` as its
/// src/lib.rs, depending on this crate with the feature on or off.
fn write_crate(name: &str, feature: bool, lib: &str) -> PathBuf {
    let dir = scratch(name);
    let features = if feature { ", features = [\"clippy-msrv\"]" } else { "" };
    let manifest = format!(
        "[package]\nname = \"{}\"\nversion = \"0.0.0\"\nedition = \"2021\"\nrust-version = \"1.56\"\n\n\
         [dependencies]\ntoolgate = {{ path = {:?}{} }}\n\n[workspace]\n",
        name,
        manifest_dir(),
        features
    );
    fs::create_dir_all(dir.join("src")).unwrap();
    fs::write(dir.join("Cargo.toml"), manifest).unwrap();
    fs::write(dir.join("src").join("lib.rs"), lib).unwrap();
    dir
}

/// `cargo SUBCOMMAND` on the crate in `dir`, in a target directory kept
/// between runs.
fn cargo_on(subcommand: &str, dir: &Path) -> Output {
    let mut command = cargo();
    // Cargo runs these tests with this crate's OUT_DIR; only the nested build
    // script may set one.
    command
        .arg(subcommand)
        .arg("--manifest-path")
        .arg(dir.join("Cargo.toml"))
        .arg("--target-dir")
        .arg(kept("clippy-msrv-target"))
        .env_remove("OUT_DIR");
    command.output().unwrap_or_else(|err| panic!("cannot run {:?}: {}", command, err))
}

/// The compiler's warnings in `output` (lines `warning: ...` or
/// `warning[CODE]: ...` that are not the closing count), each with the
/// `file:line` it points at.
fn warnings(output: &Output) -> Vec<(String, String)> {
    let text = String::from_utf8_lossy(&output.stderr);
    let lines: Vec<&str> = text.lines().collect();
    let mut found = Vec::new();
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
            found.push((message.to_string(), file_line.join(":")));
        }
    }
    found
}

#[test]
fn clippy_checks_gated_items_against_their_gates() {
    if !clippy_installed() {
        return skip("clippy_checks_gated_items_against_their_gates", "clippy is not installed for this toolchain");
    }
    let dir = write_crate("clippy-msrv-gated", true, GATED);
    let output = cargo_on("clippy", &dir);
    assert!(output.status.success(), "cargo clippy failed:\n{}", all_output(&output));
    assert_eq!(
        warnings(&output),
        vec![(
            "current MSRV (Minimum Supported Rust Version) is `1.60.0` but this item is stable since `1.84.0`"
                .to_string(),
            "src/lib.rs:3".to_string()
        )],
        "{}",
        all_output(&output)
    );
}

#[test]
fn rustc_builds_the_marked_items_without_warnings() {
    let dir = write_crate("clippy-msrv-build", true, GATED);
    let output = cargo_on("build", &dir);
    assert!(output.status.success(), "cargo build failed:\n{}", all_output(&output));
    assert_eq!(warnings(&output), vec![], "{}", all_output(&output));
}

#[test]
fn a_crate_that_forbids_the_lint_uses_since_gates() {
    if !clippy_installed() {
        return skip("a_crate_that_forbids_the_lint_uses_since_gates", "clippy is not installed for this toolchain");
    }
    let dir = write_crate("clippy-msrv-forbid", true, FORBIDDING);
    for subcommand in ["clippy", "build"] {
        let output = cargo_on(subcommand, &dir);
        assert!(output.status.success(), "cargo {} failed:\n{}", subcommand, all_output(&output));
        assert_eq!(warnings(&output), vec![], "cargo {}:\n{}", subcommand, all_output(&output));
    }
}

/// Without the feature every kept item is behind the allow, as before: the
/// under-gated item is not reported, and forbidding the lint fails.
#[test]
fn without_the_feature_kept_items_are_hidden_from_the_lint() {
    if !clippy_installed() {
        return skip(
            "without_the_feature_kept_items_are_hidden_from_the_lint",
            "clippy is not installed for this toolchain",
        );
    }
    let dir = write_crate("clippy-msrv-off", false, GATED);
    let output = cargo_on("clippy", &dir);
    assert!(output.status.success(), "cargo clippy failed:\n{}", all_output(&output));
    assert_eq!(warnings(&output), vec![], "{}", all_output(&output));

    let dir = write_crate("clippy-msrv-off-forbid", false, FORBIDDING);
    let output = cargo_on("clippy", &dir);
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
    let dir = write_crate("clippy-msrv-old", true, FORBIDDING);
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
    assert_eq!(warnings(&output), vec![], "{}", all_output(&output));
}
