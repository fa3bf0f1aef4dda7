//! The version toolgate selects by is the version of the compiler that
//! builds it. Each test builds a small crate whose const assertions state
//! what must hold for one compiler, derived here from that compiler's own
//! `rustc -vV`: the running toolchain through a logging `RUSTC_WRAPPER`, and
//! the nightly toolchain where rustup has one.

mod support;

use std::fmt::Write as _;
use std::fs;
use std::io::{self, Write as _};
use std::path::Path;
use std::process::Command;
use support::{all_output, cargo, kept, run, rustc, scratch, write_package};

#[derive(Clone, Copy, Debug, PartialEq)]
struct Date {
    year: u32,
    month: u32,
    day: u32,
}

impl Date {
    fn parse(text: &str) -> Option<Date> {
        let mut parts = text.split('-').map(|part| part.parse().ok());
        let date = Date { year: parts.next()??, month: parts.next()??, day: parts.next()?? };
        if parts.next().is_some() {
            return None;
        }
        Some(date)
    }

    fn next_day(self) -> Date {
        let leap = self.year % 4 == 0 && (self.year % 100 != 0 || self.year % 400 == 0);
        let length = [31, if leap { 29 } else { 28 }, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][self.month as usize - 1];
        match (self.day < length, self.month < 12) {
            (true, _) => Date { day: self.day + 1, ..self },
            (false, true) => Date { month: self.month + 1, day: 1, ..self },
            (false, false) => Date { year: self.year + 1, month: 1, day: 1 },
        }
    }

    fn text(self) -> String {
        format!("{:04}-{:02}-{:02}", self.year, self.month, self.day)
    }
}

#[derive(Debug)]
enum Channel {
    Stable,
    Beta,
    /// A nightly is known by its build date, the day after its commit date.
    Nightly {
        commit: Date,
    },
    Dev,
}

#[derive(Debug)]
struct Compiler {
    minor: u32,
    patch: u32,
    channel: Channel,
}

/// What `rustc -vV` says about the compiler, read just far enough for the
/// expectations below.
fn read_compiler(version_text: &str) -> Compiler {
    let field = |name: &str| {
        version_text
            .lines()
            .find_map(|line| line.strip_prefix(name))
            .map(str::trim)
            .unwrap_or_else(|| panic!("no `{}` in:\n{}", name, version_text))
    };
    let release = field("release:");
    let (numbers, suffix) = match release.split_once('-') {
        Some((numbers, suffix)) => (numbers, Some(suffix)),
        None => (release, None),
    };
    let numbers: Vec<u32> = numbers.split('.').map(|n| n.parse().unwrap()).collect();
    let commit = Date::parse(field("commit-date:"));
    let channel = match (suffix, commit) {
        (None, _) => Channel::Stable,
        (Some(suffix), _) if suffix.starts_with("beta") => Channel::Beta,
        (Some("nightly"), Some(commit)) => Channel::Nightly { commit },
        _ => Channel::Dev,
    };
    Compiler { minor: numbers[1], patch: numbers[2], channel }
}

/// Selectors and whether each must hold for `compiler`, and the channel
/// attribute, as specific as the compiler allows, that must keep an item.
fn expectations(compiler: &Compiler) -> (Vec<(String, bool)>, String) {
    let (m, p) = (compiler.minor, compiler.patch);
    let mut facts = vec![
        (format!("since(1.{})", m), true),
        (format!("since(1.{}.{})", m, p), true),
        (format!("since(1.{}.{})", m, p + 1), false),
        (format!("before(1.{})", m + 1), true),
        (format!("before(1.{})", m), false),
    ];
    let mut fact = |selector: &str, holds: bool| facts.push((selector.to_string(), holds));
    let channel_attribute = match compiler.channel {
        Channel::Stable => {
            fact("stable", true);
            fact(&format!("stable(1.{})", m), true);
            fact(&format!("stable(1.{}.{})", m, p), true);
            fact(&format!("stable(1.{}.{})", m, p + 1), false);
            fact("beta", false);
            fact("nightly", false);
            fact("before(2016-01-01)", true);
            format!("stable(1.{}.{})", m, p)
        }
        Channel::Beta => {
            fact("beta", true);
            fact("stable", false);
            fact(&format!("stable(1.{})", m), false);
            fact("nightly", false);
            fact("before(2016-01-01)", true);
            "beta".to_string()
        }
        Channel::Nightly { commit } => {
            let built = commit.next_day();
            fact("nightly", true);
            fact(&format!("nightly({})", built.text()), true);
            fact(&format!("nightly({})", commit.text()), false);
            fact(&format!("since({})", built.text()), true);
            fact(&format!("before({})", built.next_day().text()), true);
            fact("stable", false);
            fact(&format!("stable(1.{})", m), false);
            fact("beta", false);
            format!("nightly({})", built.text())
        }
        Channel::Dev => {
            fact("nightly", true);
            fact("stable", false);
            fact("beta", false);
            fact("since(2016-01-01)", true);
            "nightly".to_string()
        }
    };
    (facts, channel_attribute)
}

/// A crate that compiles only if every expectation for `compiler` holds.
fn probe_source(compiler: &Compiler) -> String {
    let (facts, channel_attribute) = expectations(compiler);
    let mut source = String::new();
    for (selector, holds) in facts {
        let _ = writeln!(
            source,
            "const _: () = assert!({}toolgate::cfg!({}), \"`{}` should {}\");",
            if holds { "" } else { "!" },
            selector,
            selector,
            if holds { "hold" } else { "not hold" }
        );
    }
    let _ = write!(source, "\n#[toolgate::{}]\nfn kept() {{}}\n\nfn main() {{\n    kept();\n}}\n", channel_attribute);
    source
}

/// Builds the probe, with `cargo build` and `build_args`, for the compiler
/// `version_text` describes.
fn build_probe(mut cargo: Command, build_args: &[&str], version_text: &str, package: &Path, target: &Path) {
    let compiler = read_compiler(version_text);
    write_package(package, "toolchain-probe", &probe_source(&compiler));
    let output = cargo
        .arg("build")
        .args(build_args)
        .arg("--manifest-path")
        .arg(package.join("Cargo.toml"))
        .arg("--target-dir")
        .arg(target)
        .output()
        .expect("cannot run cargo");
    assert!(output.status.success(), "the probe for {:?} did not build:\n{}", compiler, all_output(&output));
}

/// The running toolchain, with a `RUSTC_WRAPPER` that logs and forwards its
/// arguments: the build script must ask its version through the wrapper, and
/// the build must work. `-j1` also builds the C++ core as one unit.
#[cfg(unix)]
#[test]
fn running_toolchain_through_a_logging_rustc_wrapper() {
    use std::os::unix::fs::PermissionsExt;

    let dir = scratch("wrapper");
    let log = dir.join("wrapper.log");
    let wrapper = dir.join("log-and-run");
    fs::write(
        &wrapper,
        format!("#!/bin/sh\nprintf 'OUT_DIR=%s ARGS=%s\\n' \"$OUT_DIR\" \"$*\" >> '{}'\nexec \"$@\"\n", log.display()),
    )
    .unwrap();
    fs::set_permissions(&wrapper, fs::Permissions::from_mode(0o755)).unwrap();

    let version_text = run(rustc().arg("-vV"));
    let mut command = cargo();
    // Cargo runs these tests with this crate's OUT_DIR; only the nested build
    // script may set one.
    command.env("RUSTC_WRAPPER", &wrapper).env_remove("RUSTC_WORKSPACE_WRAPPER").env_remove("OUT_DIR");
    let target = dir.join("target");
    build_probe(command, &["-q", "-j1"], &version_text, &dir.join("probe"), &target);

    let log = fs::read_to_string(&log).unwrap();
    let asked_by_build_script = log.lines().any(|line| {
        let out_dir = line.strip_prefix("OUT_DIR=").and_then(|rest| rest.split(' ').next()).unwrap_or("");
        Path::new(out_dir).starts_with(&target) && out_dir.contains("toolgate-") && line.ends_with(" -vV")
    });
    assert!(asked_by_build_script, "the build script did not ask through the wrapper; the wrapper saw:\n{}", log);
}

/// Says why a test did not run, past the test harness's output capture.
fn skip(reason: &str) {
    let _ = writeln!(io::stderr(), "nightly_toolchain_selects_nightly_and_its_build_date: skipped: {}", reason);
}

/// The nightly toolchain: `nightly` and `nightly(<its build date>)` hold,
/// `stable` does not.
#[test]
fn nightly_toolchain_selects_nightly_and_its_build_date() {
    let toolchains = Command::new("rustup").args(["toolchain", "list"]).output();
    let installed = match toolchains {
        Ok(output) if output.status.success() => String::from_utf8_lossy(&output.stdout).into_owned(),
        _ => return skip("rustup is not available to look for a nightly toolchain"),
    };
    if !installed.lines().any(|line| line.starts_with("nightly")) {
        return skip("no nightly toolchain is installed (`rustup toolchain list` shows none)");
    }

    let version_text = run(Command::new("rustc").args(["+nightly", "-vV"]));
    let mut command = Command::new("cargo");
    command.arg("+nightly");
    let dir = kept("nightly");
    build_probe(command, &["-q"], &version_text, &dir.join("probe"), &dir.join("target"));
}
