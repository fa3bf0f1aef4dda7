//! The Rust host's allocations that grow with the input fail softly. Built
//! with `--cfg toolgate_host_memory_limit`, the host lets an invocation
//! reserve 1 MiB; one whose tables, read buffers or texts need more becomes
//! `::core::compile_error! { "out of memory" }` instead of aborting the
//! compiler, and the other invocations expand as usual.

mod support;

use std::fmt::Write;
use support::{all_output, build_toolgate_with, cargo, compile_lib, kept, scratch};

#[test]
fn an_invocation_past_the_hosts_memory_becomes_a_compile_error() {
    let mut limited = cargo();
    limited.env("RUSTFLAGS", "--cfg toolgate_host_memory_limit").env_remove("CARGO_ENCODED_RUSTFLAGS");
    let toolgate = build_toolgate_with(limited, &kept("memory-limit-target"));
    let mut source = String::new();
    let mut expected = Vec::new();
    // (what runs out, the line, whether it does)
    let cases: [(&str, String, bool); 5] = [
        ("nothing", "#[toolgate::since(1.34)]\npub fn small() {}".to_string(), false),
        ("nothing", "pub const SMALL: bool = toolgate::cfg!(all(since(1.34), not(before(1.34))));".to_string(), false),
        (
            "the read's records and tokens",
            format!("pub const READ: bool = toolgate::cfg!(any({}));", "stable, ".repeat(60_000)),
            true,
        ),
        (
            "the read's texts",
            format!("pub const TEXT: bool = toolgate::cfg!(since(1.{}34));", "0".repeat(1_200_000)),
            true,
        ),
        (
            "the trees of the item",
            format!("#[toolgate::attr(all(), const)]\npub fn big<T>() where {} {{}}", "T: Copy, ".repeat(20_000)),
            true,
        ),
    ];
    for (what, case, runs_out) in &cases {
        if *runs_out {
            expected.push((source.lines().count() + 1, *what));
        }
        writeln!(source, "{}", case).unwrap();
    }

    let output = compile_lib(&scratch("host-memory-limit"), &toolgate, &source);
    let text = all_output(&output);
    // The compiler ends with errors, not a signal.
    assert_eq!(output.status.code(), Some(1), "{}", text);
    let errors: Vec<&str> = text.lines().filter(|l| l.contains(": error")).collect();
    for (line, what) in &expected {
        let at = format!("lib.rs:{}:", line);
        assert!(
            errors.iter().any(|e| e.starts_with(&at) && e.ends_with("error: out of memory")),
            "{}: no \"out of memory\" at line {}:\n{}",
            what,
            line,
            text
        );
    }
    assert_eq!(errors.len(), expected.len(), "{}", text);
}
