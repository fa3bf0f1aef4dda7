//! Selectors as deep and as long as the compiler itself accepts, through the
//! real compiler, in the debug and the release profile: the right items are
//! kept, `cfg!` gives the right values, and a malformed selector at the bottom
//! of the nesting is an ordinary compile error, not a crash.
//!
//! rustc 1.95 lexes at most 10,584 nested groups inside the arguments of an
//! attribute (`#[m(...)]`) or of a macro call in a function body: past that
//! its own recursive lexer overflows the compiler thread's 8 MiB stack (the
//! 1.97 nightly: 11,635). `RUST_MIN_STACK` raises that limit (16 MiB: 21,981);
//! toolgate reads selectors without recursion, so it follows. Lists have no
//! such limit: `any(stable, ...)` of 4,000,000 selectors still compiles.

mod support;

use std::fmt::Write as _;
use std::path::Path;
use std::process::Output;
use support::{all_output, cargo, kept, scratch, write_package};

/// The deepest nesting of parentheses the compiler lexes in a selector, as in
/// `#[toolgate::any(not(not(...)))]` or `let x = toolgate::cfg!(not(...));`.
const DEEPEST: usize = 10_584;
/// Beyond it, with the compiler given a larger stack.
const DEEPER: usize = 40_000;
const DEEPER_STACK: &str = "67108864";
const LIST: usize = 1_000_000;

/// `levels` selectors wrapped around `leaf`, cycling through `wrappers`
/// (`not`, `any`, `all`), and the value of the whole on a stable compiler,
/// given the value of the leaf.
fn nested(wrappers: &[&str], levels: usize, leaf: &str, leaf_value: bool) -> (String, bool) {
    let mut text = String::with_capacity(levels * 5 + leaf.len());
    let mut value = leaf_value;
    for level in 0..levels {
        let wrapper = wrappers[level % wrappers.len()];
        text.push_str(wrapper);
        text.push('(');
        if wrapper == "not" {
            value = !value;
        }
    }
    text.push_str(leaf);
    text.extend(std::iter::repeat(')').take(levels));
    (text, value)
}

/// `keyword(first, first, ..., last)` with `count` selectors in all.
fn list(keyword: &str, first: &str, last: &str, count: usize) -> String {
    let mut text = String::with_capacity(count * (first.len() + 2) + 16);
    text.push_str(keyword);
    text.push('(');
    for _ in 1..count {
        text.push_str(first);
        text.push_str(", ");
    }
    text.push_str(last);
    text.push(')');
    text
}

/// A program whose items and values depend on deep and long selectors; it
/// builds only if each attribute keeps or drops its item rightly, and runs
/// only if each `cfg!` is right, on a compiler of any channel. `depth` is the
/// nesting of parentheses inside the attribute's or the macro call's own.
fn program(depth: usize) -> String {
    let mut s = String::new();
    // `not(` nested `depth` and `depth - 1` times around `stable`: one holds
    // and the other does not. Each has a twin under the negation of the same
    // selector written shallowly, so exactly one of each name is kept.
    for (name, levels) in [("even", depth - depth % 2), ("odd", depth - 1 + depth % 2)] {
        let (deep, _) = nested(&["not"], levels, "stable", true);
        let shallow = if levels % 2 == 0 { "stable" } else { "not(stable)" };
        let _ = writeln!(s, "#[toolgate::any({deep})]\nfn {name}() -> bool {{ true }}");
        let _ = writeln!(s, "#[toolgate::not({shallow})]\nfn {name}() -> bool {{ false }}");
        let _ = writeln!(s, "const {}: bool = toolgate::cfg!({shallow});", name.to_uppercase());
    }
    let _ = writeln!(s, "#[toolgate::{}]\nfn listed() -> bool {{ true }}", list("any", "beta", "stable", LIST));
    let _ = writeln!(s, "#[toolgate::not(any(beta, stable))]\nfn listed() -> bool {{ false }}");
    // Holds on every supported compiler, whatever its channel.
    let (mixed, mixed_value) = nested(&["any", "not", "all", "not", "not"], depth - 1, "since(1.34)", true);

    let _ = writeln!(s, "fn main() {{");
    let _ = writeln!(s, "    assert_eq!((even(), odd()), (EVEN, ODD));");
    let _ = writeln!(s, "    assert!(EVEN != ODD);");
    let _ = writeln!(s, "    assert_eq!(listed(), toolgate::cfg!(any(beta, stable)));");
    let _ = writeln!(s, "    let mixed = toolgate::cfg!({mixed});");
    let _ = writeln!(s, "    assert_eq!(mixed, {mixed_value});");
    let _ = writeln!(s, "    let long_any = toolgate::cfg!({});", list("any", "beta", "stable", LIST));
    let _ = writeln!(s, "    let long_all = toolgate::cfg!({});", list("all", "stable", "beta", LIST));
    let _ = writeln!(s, "    assert_eq!(long_any, toolgate::cfg!(any(beta, stable)));");
    let _ = writeln!(s, "    assert!(!long_all);");
    let _ = writeln!(s, "    println!(\"deep and long selectors ok\");");
    let _ = writeln!(s, "}}");
    s
}

/// Builds and runs `package` in `profile` ("debug" or "release").
fn cargo_run(package: &Path, profile: &str, stack: Option<&str>) -> Output {
    let mut command = cargo();
    command.arg("run").arg("--quiet").arg("--manifest-path").arg(package.join("Cargo.toml"));
    if profile == "release" {
        command.arg("--release");
    }
    // One target directory for all builds here, kept between runs, so that
    // toolgate itself is built once per profile.
    command.arg("--target-dir").arg(kept("depth-target"));
    command.env_remove("OUT_DIR");
    match stack {
        Some(bytes) => command.env("RUST_MIN_STACK", bytes),
        None => command.env_remove("RUST_MIN_STACK"),
    };
    command.output().expect("cannot run cargo")
}

fn assert_runs(name: &str, depth: usize, profile: &str, stack: Option<&str>) {
    let dir = scratch(&format!("{name}-{profile}"));
    write_package(&dir, name, &program(depth));
    let output = cargo_run(&dir, profile, stack);
    assert!(
        output.status.success() && String::from_utf8_lossy(&output.stdout).contains("deep and long selectors ok"),
        "{name} ({profile}) failed ({}):\n{}",
        output.status,
        all_output(&output)
    );
}

/// The deepest selector nests an error: it is reported as the compiler's
/// error, at the right place, with no crash, panic or internal error.
fn assert_deep_error(profile: &str) {
    let (deep, _) = nested(&["not", "any", "all"], DEEPEST - 1, "since(x)", true);
    let main = format!("fn main() {{\n    let _ = toolgate::cfg!({deep});\n}}\n");
    let dir = scratch(&format!("depth-error-{profile}"));
    write_package(&dir, "depth-error", &main);
    let output = cargo_run(&dir, profile, None);
    let text = all_output(&output);
    assert!(!output.status.success(), "a malformed deep selector compiled:\n{text}");
    assert!(
        text.contains("error: expected rustc release number like 1.85, or nightly date like"),
        "no selector error for a malformed deep selector:\n{text}"
    );
    for crash in ["overflowed its stack", "panicked", "internal compiler error", "SIGSEGV", "out of memory"] {
        assert!(!text.contains(crash), "the compiler reported `{crash}`:\n{text}");
    }
}

#[test]
fn deepest_and_longest_selectors_debug() {
    assert_runs("depth-limits", DEEPEST, "debug", None);
    assert_deep_error("debug");
}

#[test]
fn deepest_and_longest_selectors_release() {
    assert_runs("depth-limits", DEEPEST, "release", None);
    assert_deep_error("release");
}

/// With a larger compiler stack the compiler lexes deeper selectors, and
/// toolgate has no limit of its own.
#[test]
fn deeper_than_the_default_compiler_stack() {
    assert_runs("depth-beyond", DEEPER, "debug", Some(DEEPER_STACK));
}

/// A raw identifier's text comes in two pieces (`r#`, then the name), so a
/// long list puts one across the end of the host's buffer for the texts of
/// an invocation's reads for some length of list: the whole text must move
/// on, or `r#nightly` would read as the keyword `nightly`. Lists of every
/// length up to 200 elements each give their own error, at the raw name.
#[test]
fn texts_across_the_end_of_the_read_buffer() {
    let mut main = String::from("fn main() {\n");
    let lists = 200;
    for count in 0..lists {
        let _ = writeln!(main, "    let _ = toolgate::cfg!(any({}r#nightly));", "stable, ".repeat(count));
    }
    main.push_str("}\n");
    let dir = scratch("read-buffer-texts");
    write_package(&dir, "read-buffer-texts", &main);
    let output = cargo_run(&dir, "debug", None);
    let text = all_output(&output);
    assert!(!output.status.success(), "a raw identifier was read as a keyword:\n{text}");
    let errors = text.matches("error: expected one of `stable`").count();
    assert_eq!(errors, lists, "an error per list:\n{text}");
    assert!(!text.contains("internal error"), "{text}");
}
