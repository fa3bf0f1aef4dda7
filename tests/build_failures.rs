//! The build's failure modes: a compiler that fails or prints something that
//! is not a version when the build script asks it, a failing wrapper, a C++
//! compiler that is missing or fails. Each stops the build with a message that
//! names the cause, leaves no library behind, and the next build with a sound
//! environment in the same target directory works.
#![cfg(unix)]

mod support;

use std::fs;
use std::os::unix::fs::PermissionsExt;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use support::{all_output, cargo, rustc, scratch, write_package};

const MAIN: &str = "fn main() {\n    assert!(toolgate::cfg!(since(1.34)));\n    println!(\"built\");\n}\n";

/// An executable shell script `name` in `dir`.
fn script(dir: &Path, name: &str, body: &str) -> PathBuf {
    let path = dir.join(name);
    fs::write(&path, format!("#!/bin/sh\n{}\n", body)).unwrap();
    fs::set_permissions(&path, fs::Permissions::from_mode(0o755)).unwrap();
    path
}

/// The real compiler behind rustup's proxy, so that a fake one can call it.
fn real_rustc() -> PathBuf {
    let sysroot = support::run(rustc().args(["--print", "sysroot"]));
    Path::new(sysroot.trim()).join("bin").join("rustc")
}

/// A shell test for "the build script runs `-vV`": cargo sets OUT_DIR only
/// for build scripts and the crates they belong to, and asks `-vV` itself
/// without one.
const ASKED_BY_BUILD_SCRIPT: &str = "[ -n \"$OUT_DIR\" ] && [ \"$*\" = -vV ]";

/// A package using toolgate in `dir`, and a cargo command that runs it there
/// with nothing of the outer build's environment that would steer it.
fn package(dir: &Path) -> Command {
    write_package(&dir.join("user"), "build-failure-probe", MAIN);
    let mut command = cargo();
    command
        .args(["run", "--quiet", "--manifest-path"])
        .arg(dir.join("user").join("Cargo.toml"))
        .arg("--target-dir")
        .arg(dir.join("target"));
    for var in ["OUT_DIR", "RUSTC", "RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER", "CXX", "CXXFLAGS"] {
        command.env_remove(var);
    }
    command
}

fn output(command: &mut Command) -> Output {
    command.output().expect("cannot run cargo")
}

/// Fails, names the cause, and has left no toolgate library in the target
/// directory; then a sound build there succeeds.
fn assert_fails_cleanly(dir: &Path, mut failing: Command, expected: &[&str]) {
    let out = output(&mut failing);
    let text = all_output(&out);
    assert!(!out.status.success(), "the build succeeded:\n{}", text);
    for phrase in expected {
        assert!(text.contains(phrase), "the message lacks {:?}:\n{}", phrase, text);
    }
    assert!(!text.contains("panicked"), "the build script panicked:\n{}", text);
    let leftovers = libraries(&dir.join("target"));
    assert!(leftovers.is_empty(), "a failed build left {:?}", leftovers);

    let out = output(&mut package(dir));
    assert!(
        out.status.success() && String::from_utf8_lossy(&out.stdout).contains("built"),
        "the sound build after the failure failed:\n{}",
        all_output(&out)
    );
}

/// Every toolgate library (the proc-macro, its C++ archive) below `dir`.
fn libraries(dir: &Path) -> Vec<PathBuf> {
    let mut found = Vec::new();
    let mut pending = vec![dir.to_path_buf()];
    while let Some(dir) = pending.pop() {
        for entry in fs::read_dir(&dir).into_iter().flatten().flatten() {
            let path = entry.path();
            let name = entry.file_name().to_string_lossy().into_owned();
            if path.is_dir() {
                pending.push(path);
            } else if name.starts_with("libtoolgate") && (name.ends_with(".so") || name.ends_with(".a")) {
                found.push(path);
            }
        }
    }
    found
}

#[test]
fn rustc_that_fails_for_the_build_script() {
    let dir = scratch("failing-rustc");
    let fake = script(
        &dir,
        "rustc",
        &format!(
            "if {}; then echo 'rustc: cannot load the toolchain' >&2; exit 3; fi\nexec '{}' \"$@\"",
            ASKED_BY_BUILD_SCRIPT,
            real_rustc().display()
        ),
    );
    let mut failing = package(&dir);
    failing.env("RUSTC", &fake);
    assert_fails_cleanly(
        &dir,
        failing,
        &["while asking the Rust compiler for its version", "exit status: 3", "cannot load the toolchain"],
    );
}

#[test]
fn rustc_that_prints_no_version() {
    let dir = scratch("versionless-rustc");
    let fake = script(
        &dir,
        "rustc",
        &format!(
            "if {}; then echo 'hello from a script'; exit 0; fi\nexec '{}' \"$@\"",
            ASKED_BY_BUILD_SCRIPT,
            real_rustc().display()
        ),
    );
    let mut failing = package(&dir);
    failing.env("RUSTC", &fake);
    assert_fails_cleanly(&dir, failing, &["cannot read the Rust compiler's version", "hello from a script"]);
}

#[test]
fn wrapper_that_fails() {
    let dir = scratch("failing-wrapper");
    // A wrapper gets the compiler's path first: `wrapper rustc -vV`.
    let wrapper = script(
        &dir,
        "wrapper",
        "if [ -n \"$OUT_DIR\" ] && [ \"$2\" = -vV ]; then echo 'wrapper: no licence' >&2; exit 1; fi\nexec \"$@\"",
    );
    let mut failing = package(&dir);
    failing.env("RUSTC_WRAPPER", &wrapper);
    assert_fails_cleanly(
        &dir,
        failing,
        &["while asking the Rust compiler for its version", "wrapper: no licence"],
    );
}

#[test]
fn missing_cxx_compiler() {
    let dir = scratch("missing-cxx");
    let mut failing = package(&dir);
    failing.env("CXX", dir.join("no-such-c++"));
    assert_fails_cleanly(&dir, failing, &["no C++ compiler", "no-such-c++", "CXX"]);
}

#[test]
fn cxx_compiler_that_fails() {
    let dir = scratch("failing-cxx");
    let cxx = script(&dir, "c++", "echo 'c++: internal error' >&2; exit 4");
    let mut failing = package(&dir);
    failing.env("CXX", &cxx);
    assert_fails_cleanly(&dir, failing, &["C++ core failed to compile", "c++: internal error"]);
}

/// An empty `CXX` is no choice at all: the default compiler builds the core.
#[test]
fn empty_cxx_means_the_default_compiler() {
    let dir = scratch("empty-cxx");
    let out = output(package(&dir).env("CXX", ""));
    assert!(
        out.status.success() && String::from_utf8_lossy(&out.stdout).contains("built"),
        "the build with an empty CXX failed:\n{}",
        all_output(&out)
    );
}
