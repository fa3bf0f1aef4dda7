//! The Rust host's allocations that grow with the input fail softly. Built
//! with `--cfg toolgate_host_memory_limit`, the host lets an invocation
//! reserve 1 MiB; one whose tables, read buffers or texts need more becomes
//! `::core::compile_error! { "out of memory" }` instead of aborting the
//! compiler, and the other invocations expand as usual. And under an
//! address-space limit that a plain proc macro reading the same tokens
//! compiles in, toolgate compiles too, or reports that error.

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

/// The address space a compile needs and what toolgate does within the
/// plain peer's (bench/peer, which reads the same tokens through
/// `proc_macro`, every group included): under `ulimit -v` at what the peer
/// needs and a little more, toolgate compiles, or fails with its own "out of
/// memory", never with an abort inside the compiler. (Its read buffers kept
/// in the compiler's allocator took 3 to 5 % more.)
#[cfg(target_os = "linux")]
mod within_the_plain_macros_address_space {
    use super::support::{all_output, build_toolgate, cargo, kept, manifest_dir, run, rustc, scratch};
    use std::fs;
    use std::path::{Path, PathBuf};
    use std::process::{Command, Output};

    /// The steps of the search for a compile's need, in KiB.
    const STEP: u64 = 4 << 10;
    /// What toolgate may need beyond the peer: the peer's own need varies by
    /// a few MiB of its 500 to 750 from run to run, and the core's own
    /// allocations for a 100,000-element selector take about 1.5 %.
    const ALLOWANCE_PERCENT: u64 = 3;

    fn build_peer() -> PathBuf {
        let target = kept("peer-target");
        run(cargo()
            .arg("build")
            .arg("--manifest-path")
            .arg(manifest_dir().join("bench/peer/Cargo.toml"))
            .arg("--target-dir")
            .arg(&target));
        target.join("debug").join("libpeer.so")
    }

    /// Compiles `dir/NAME.rs` as a library under `ulimit -v limit` (KiB). A
    /// compiler short of memory can also hang (a thread it waits for never
    /// started): it is stopped after a few minutes, as a failure.
    fn compile(dir: &Path, name: &str, limit: u64, macros: &[(&str, &Path)]) -> Output {
        let mut command = Command::new("sh");
        command.current_dir(dir).arg("-c").arg(format!("ulimit -v {} && exec timeout 300 \"$0\" \"$@\"", limit));
        command.arg(rustc().get_program());
        command.args(["--edition=2021", "--crate-type=lib", "--error-format=short", "--color=never"]);
        for (name, path) in macros {
            command.arg("--extern").arg(format!("{}={}", name, path.display()));
        }
        command.arg(format!("{}.rs", name)).arg("-o").arg(format!("lib{}.rlib", name));
        command.output().unwrap()
    }

    /// The least limit, to a step, under which `name` compiles.
    fn need(dir: &Path, name: &str, macros: &[(&str, &Path)]) -> u64 {
        let (mut fails, mut compiles) = (64 << 10, 4 << 20);
        assert!(compile(dir, name, compiles, macros).status.success(), "{} does not compile", name);
        while compiles - fails > STEP {
            let mid = (fails + compiles) / 2 / STEP * STEP;
            if compile(dir, name, mid, macros).status.success() {
                compiles = mid;
            } else {
                fails = mid;
            }
        }
        compiles
    }

    #[test]
    fn toolgate_compiles_or_runs_out_by_itself_where_the_plain_macro_compiles() {
        let toolgate = build_toolgate();
        let peer = build_peer();
        let macros = [("toolgate", toolgate.as_path()), ("peer", peer.as_path())];
        let dir = scratch("host-memory-ulimit");
        // (name, the input with the macro's path as `M`)
        let cases = [
            ("any", format!("pub const A: bool = M::cfg!(any({}));\n", "stable, ".repeat(100_000))),
            (
                "where",
                format!("#[M::attr(all(), const)]\npub fn big<T>() where {} {{}}\n", "T: Copy, ".repeat(100_000)),
            ),
        ];
        for (name, source) in &cases {
            for who in ["toolgate", "peer"] {
                fs::write(dir.join(format!("{}_{}.rs", name, who)), source.replace("M::", &format!("{}::", who)))
                    .unwrap();
            }
            let limit = need(&dir, &format!("{}_peer", name), &macros) * (100 + ALLOWANCE_PERCENT) / 100;
            let output = compile(&dir, &format!("{}_toolgate", name), limit, &macros);
            let text = all_output(&output);
            let own_error = output.status.code() == Some(1)
                && text.lines().filter(|l| l.contains(": error")).all(|l| l.ends_with("error: out of memory"));
            assert!(
                output.status.success() || own_error,
                "{}: under ulimit -v {}, {} % above what the plain macro needs, toolgate ended with {}:\n{}",
                name,
                limit,
                ALLOWANCE_PERCENT,
                output.status,
                text
            );
        }
    }
}
