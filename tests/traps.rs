//! What users meet at the edges of what a proc-macro attribute can do: each
//! documented limit shown through the compiler, with its workaround, and
//! compile errors that reach the user on every edition and prelude even when
//! a macro of the user's is named `compile_error`.

mod support;

use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use support::{all_output, build_toolgate, keyword_message, rustc, scratch};

/// Compiles `source` as `src/lib.rs` (or `src/main.rs`) of the crate `user`
/// in `dir`, with `args` after the common ones.
fn compile(toolgate: &Path, dir: &Path, file: &str, source: &str, args: &[&str]) -> Output {
    let src = dir.join("src");
    fs::create_dir_all(&src).unwrap();
    fs::write(src.join(file), source).unwrap();
    rustc()
        .current_dir(dir)
        .args(["--crate-name=user", "--error-format=human", "--color=never"])
        .args(args)
        .arg("--out-dir")
        .arg(dir.join("out"))
        .arg("--extern")
        .arg(format!("toolgate={}", toolgate.display()))
        .arg(format!("src/{}", file))
        .output()
        .expect("cannot run rustc")
}

fn compiles(output: &Output) -> bool {
    output.status.success()
}

const SHADOWED_BODY: &str = "\
macro_rules! compile_error { ($($t:tt)*) => {}; }
#[toolgate::any(x)]
pub fn f() {}
#[toolgate::attr(all(), const)]
pub struct S;
pub const B: bool = toolgate::cfg!(bogus);
";

#[test]
fn compile_errors_get_past_a_macro_named_compile_error() {
    let toolgate = build_toolgate();
    let preludes = [
        ("std", "fn main() {}\n"),
        (
            "no_std",
            "#![no_std]\n#![no_main]\n#[panic_handler]\nfn panic(_: &::core::panic::PanicInfo) -> ! { loop {} }\n",
        ),
        ("no_implicit_prelude", "#![no_implicit_prelude]\nextern crate toolgate;\nfn main() {}\n"),
    ];
    // Each error as the compiler shows it: message, then where it points.
    // The error for a word that starts no selector, as the compiler shows it.
    let keywords = format!("error: {}", keyword_message());
    let expected = [(&keywords[..], "x"), ("error: only allowed on a fn item", "const"), (&keywords[..], "bogus")];
    let mut failures = Vec::new();
    for edition in ["2015", "2018", "2021"] {
        for (prelude, header) in preludes {
            let dir = scratch(&format!("shadowed-{}-{}", edition, prelude));
            let header_lines = header.lines().count();
            let source = format!("{}{}", header, SHADOWED_BODY);
            let edition_flag = format!("--edition={}", edition);
            let output =
                compile(&toolgate, &dir, "main.rs", &source, &[&edition_flag, "--emit=metadata", "-Cpanic=abort"]);
            let stderr = all_output(&output);
            let case = format!("edition {}, {}", edition, prelude);
            if compiles(&output) {
                failures.push(format!("{}: compiled without an error", case));
                continue;
            }
            for (number, (message, token)) in expected.iter().enumerate() {
                // The body's lines 2, 4 and 6 hold the three faults.
                let line = header_lines + 2 + 2 * number;
                let text = source.lines().nth(line - 1).unwrap();
                let column = text.find(token).unwrap() + 1;
                let arrow = " ".repeat(line.to_string().len());
                let shown = format!("{}\n{}--> src/main.rs:{}:{}\n", message, arrow, line, column);
                if !stderr.contains(&shown) {
                    failures.push(format!("{}: no\n{}in:\n{}", case, shown, stderr));
                }
            }
            if stderr.matches("error: ").count() != expected.len() + 1 {
                failures.push(format!("{}: other errors besides the expected ones:\n{}", case, stderr));
            }
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

/// The gate sits above or below another attribute; true where it is above.
fn ordered(above: bool, gate: &str, other: &str, item: &str) -> String {
    if above {
        format!("{}\n{}\n{}\n", gate, other, item)
    } else {
        format!("{}\n{}\n{}\n", other, gate, item)
    }
}

#[test]
fn toolgate_attributes_go_above_derive_and_test() {
    let toolgate = build_toolgate();
    // Below `derive`, the derive expands first, and its impl outlives the
    // removed struct.
    for (above, expect_compiles) in [(true, true), (false, false)] {
        let dir = scratch(&format!("derive-{}", above));
        let source = ordered(above, "#[toolgate::before(1.0)]", "#[derive(Debug)]", "pub struct S;");
        let output = compile(&toolgate, &dir, "lib.rs", &source, &["--edition=2021", "--crate-type=lib"]);
        assert_eq!(compiles(&output), expect_compiles, "{}\n{}", source, all_output(&output));
    }
    // Below `#[test]`, the harness has read the attributes before `ignore`
    // is added: the test is not ignored.
    for (above, expect_ignored) in [(true, true), (false, false)] {
        let dir = scratch(&format!("test-{}", above));
        let source = ordered(above, "#[toolgate::attr(all(), ignore)]", "#[test]", "fn gated() {}");
        let output = compile(&toolgate, &dir, "lib.rs", &source, &["--edition=2021", "--test"]);
        assert!(compiles(&output), "{}\n{}", source, all_output(&output));
        let listed = Command::new(dir.join("out").join("user")).args(["--list", "--ignored"]).output().unwrap();
        let ignored = String::from_utf8_lossy(&listed.stdout).contains("gated: test");
        assert_eq!(ignored, expect_ignored, "{}\n{}", source, all_output(&listed));
    }
}

#[test]
fn file_modules_and_glob_imports() {
    let toolgate = build_toolgate();
    struct Case {
        name: &'static str,
        source: &'static str,
        error: Option<&'static str>,
    }
    let cases = [
        Case {
            name: "file-module",
            source: "#[toolgate::since(1.0)]\nmod gated;\n",
            error: Some("modules in proc macro input are unstable"),
        },
        Case { name: "inline-module", source: "#[toolgate::since(1.0)]\nmod gated {}\n", error: None },
        Case {
            name: "glob",
            source: "use toolgate::*;\npub const B: bool = cfg!(all());\n",
            error: Some("`cfg` is ambiguous"),
        },
        Case { name: "path", source: "pub const B: bool = toolgate::cfg!(all());\n", error: None },
    ];
    for case in &cases {
        let dir: PathBuf = scratch(case.name);
        fs::create_dir_all(dir.join("src")).unwrap();
        fs::write(dir.join("src").join("gated.rs"), "").unwrap();
        let output = compile(&toolgate, &dir, "lib.rs", case.source, &["--edition=2021", "--crate-type=lib"]);
        let stderr = all_output(&output);
        match case.error {
            None => assert!(compiles(&output), "{}: {}", case.name, stderr),
            Some(error) => assert!(!compiles(&output) && stderr.contains(error), "{}: {}", case.name, stderr),
        }
    }
}
