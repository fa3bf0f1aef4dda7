//! Compile-fail fixtures: each `tests/ui/NAME.rs` must fail to compile with
//! exactly the diagnostics in `tests/ui/NAME.stderr`.
//!
//! The fixtures are compiled by rustc as the binary crate `toolgate-tests`
//! (so the date examples in messages are the fixed 2025-02-25), against this
//! crate built by cargo into a target directory of its own.
//!
//! After a deliberate change of the messages, re-bless the expected output:
//!
//! ```sh
//! TOOLGATE_BLESS=1 cargo test --test ui
//! ```

mod support;

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Stdio};
use support::{build_toolgate, manifest_dir, rustc, scratch};

fn fixtures() -> Vec<PathBuf> {
    let mut fixtures: Vec<PathBuf> = fs::read_dir(manifest_dir().join("tests").join("ui"))
        .unwrap()
        .map(|entry| entry.unwrap().path())
        .filter(|path| path.extension().map_or(false, |ext| ext == "rs"))
        .collect();
    fixtures.sort();
    fixtures
}

/// Starts rustc on one fixture, given by its path relative to the crate root
/// so that the diagnostics show `tests/ui/NAME.rs`.
fn compile(fixture: &Path, toolgate: &Path, out_dir: &Path) -> Child {
    let relative = fixture.strip_prefix(manifest_dir()).unwrap();
    rustc()
        .current_dir(manifest_dir())
        .env("CARGO_PKG_NAME", "toolgate-tests")
        .args(["--edition=2021", "--crate-type=bin", "--crate-name=toolgate_tests"])
        .args(["--emit=metadata", "--error-format=human", "--color=never"])
        .arg("--out-dir")
        .arg(out_dir.join(fixture.file_stem().unwrap()))
        .arg("--extern")
        .arg(format!("toolgate={}", toolgate.display()))
        .arg(relative)
        .stdout(Stdio::null())
        .stderr(Stdio::piped())
        .spawn()
        .expect("cannot run rustc")
}

#[test]
fn fixtures_fail_with_the_expected_diagnostics() {
    let toolgate = build_toolgate();
    let out_dir = scratch("ui-out");
    let bless = env::var_os("TOOLGATE_BLESS").map_or(false, |value| !value.is_empty());

    let fixtures = fixtures();
    assert!(!fixtures.is_empty(), "no fixtures in tests/ui");
    let running: Vec<(PathBuf, Child)> = fixtures
        .into_iter()
        .map(|fixture| {
            let child = compile(&fixture, &toolgate, &out_dir);
            (fixture, child)
        })
        .collect();

    let mut failures = Vec::new();
    for (fixture, child) in running {
        let output = child.wait_with_output().unwrap();
        let name = fixture.file_name().unwrap().to_string_lossy().into_owned();
        let actual = String::from_utf8_lossy(&output.stderr).replace("\r\n", "\n");
        if output.status.success() {
            failures.push(format!("{} compiled, but a fixture must fail to compile:\n{}", name, actual));
            continue;
        }
        let expected_path = fixture.with_extension("stderr");
        if bless {
            fs::write(&expected_path, &actual).unwrap();
            continue;
        }
        match fs::read_to_string(&expected_path) {
            Ok(expected) if expected == actual => {}
            Ok(expected) => failures.push(format!(
                "{}: the diagnostics differ from {}.\n--- expected\n{}\n--- actual\n{}",
                name,
                expected_path.display(),
                expected,
                actual
            )),
            Err(_) => {
                failures.push(format!("{}: no {} yet; the diagnostics are:\n{}", name, expected_path.display(), actual))
            }
        }
    }
    assert!(
        failures.is_empty(),
        "{}\n\nIf the new diagnostics are right, re-bless with: TOOLGATE_BLESS=1 cargo test --test ui",
        failures.join("\n\n")
    );
}
