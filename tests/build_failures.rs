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
/// directory; then a sound build there succeeds. Err says what went wrong.
fn fails_cleanly(dir: &Path, mut failing: Command, expected: &[&str]) -> Result<(), String> {
    let out = output(&mut failing);
    let text = all_output(&out);
    if out.status.success() {
        return Err(format!("the build succeeded:\n{}", text));
    }
    if let Some(phrase) = expected.iter().find(|phrase| !text.contains(*phrase)) {
        return Err(format!("the message lacks {:?}:\n{}", phrase, text));
    }
    if text.contains("panicked") {
        return Err(format!("the build script panicked:\n{}", text));
    }
    let leftovers = libraries(&dir.join("target"));
    if !leftovers.is_empty() {
        return Err(format!("a failed build left {:?}", leftovers));
    }

    let out = output(&mut package(dir));
    if !(out.status.success() && String::from_utf8_lossy(&out.stdout).contains("built")) {
        return Err(format!("the sound build after the failure failed:\n{}", all_output(&out)));
    }
    Ok(())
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

/// A broken environment: `var` names the program `program` in the test's
/// directory, written from `script` (`{asked}` standing for
/// ASKED_BY_BUILD_SCRIPT, `{rustc}` for the real compiler) or, without one,
/// missing; the message must contain every phrase of `expected`.
struct Case {
    name: &'static str,
    var: &'static str,
    program: &'static str,
    script: Option<&'static str>,
    expected: &'static [&'static str],
}

const CASES: &[Case] = &[
    Case {
        name: "failing-rustc",
        var: "RUSTC",
        program: "rustc",
        script: Some("if {asked}; then echo 'rustc: cannot load the toolchain' >&2; exit 3; fi\nexec '{rustc}' \"$@\""),
        expected: &["while asking the Rust compiler for its version", "exit status: 3", "cannot load the toolchain"],
    },
    Case {
        name: "versionless-rustc",
        var: "RUSTC",
        program: "rustc",
        script: Some("if {asked}; then echo 'hello from a script'; exit 0; fi\nexec '{rustc}' \"$@\""),
        expected: &["cannot read the Rust compiler's version", "hello from a script"],
    },
    // A wrapper gets the compiler's path first: `wrapper rustc -vV`.
    Case {
        name: "failing-wrapper",
        var: "RUSTC_WRAPPER",
        program: "wrapper",
        script: Some(
            "if [ -n \"$OUT_DIR\" ] && [ \"$2\" = -vV ]; then echo 'wrapper: no licence' >&2; exit 1; fi\nexec \"$@\"",
        ),
        expected: &["while asking the Rust compiler for its version", "wrapper: no licence"],
    },
    Case {
        name: "missing-cxx",
        var: "CXX",
        program: "no-such-c++",
        script: None,
        expected: &["no C++ compiler", "no-such-c++", "CXX"],
    },
    Case {
        name: "failing-cxx",
        var: "CXX",
        program: "c++",
        script: Some("echo 'c++: internal error' >&2; exit 4"),
        expected: &["C++ core failed to compile", "c++: internal error"],
    },
];

/// Each case on its own thread, in its own directory; every case that went
/// wrong is reported at once.
#[test]
fn broken_environments_fail_cleanly() {
    let rustc = real_rustc();
    let failures: Vec<String> = std::thread::scope(|scope| {
        let threads: Vec<_> = CASES
            .iter()
            .map(|case| {
                let rustc = &rustc;
                scope.spawn(move || {
                    let dir = scratch(case.name);
                    let program = match case.script {
                        Some(body) => {
                            let body = body
                                .replace("{asked}", ASKED_BY_BUILD_SCRIPT)
                                .replace("{rustc}", &rustc.display().to_string());
                            script(&dir, case.program, &body)
                        }
                        None => dir.join(case.program),
                    };
                    let mut failing = package(&dir);
                    failing.env(case.var, &program);
                    fails_cleanly(&dir, failing, case.expected).err().map(|why| format!("{}: {}", case.name, why))
                })
            })
            .collect();
        threads.into_iter().filter_map(|t| t.join().unwrap()).collect()
    });
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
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
