//! The host's reads at the bounds of their fixed room (128 token records and
//! 512 bytes of text on the stack per invocation): reads that fill it
//! exactly, pass it by one, spill into buffers of their own, and texts that
//! end at the room's end, one byte past it or across it, whole or between
//! the pieces a string literal is written in (a raw identifier's two pieces
//! are tested by tests/depth.rs).
//!
//! The host is built with debug assertions, under which a write that would
//! pass its storage becomes an internal error, and each selector is decided
//! from what the reads handed the core, so a record or text misplaced by one
//! fails the build below. Each family sweeps its sizes widely enough to
//! cross each bound whatever the order of the core's reads.

mod support;

use std::fmt::Write;
use support::{all_output, build_toolgate, compile_lib, scratch};

/// `1.034`-style release literals: `1.`, `zeros` zeros, then `digits`.
fn release(zeros: usize, digits: &str) -> String {
    format!("1.{}{}", "0".repeat(zeros), digits)
}

/// `n` copies of `item`, each followed by a comma.
fn list(item: &str, n: usize) -> String {
    format!("{}, ", item).repeat(n)
}

#[test]
fn reads_at_the_bounds_of_the_room() {
    // (selector, its value on every compiler)
    let mut selectors: Vec<(String, bool)> = Vec::new();
    for n in 52..=72 {
        for end in ["", ","] {
            // One read of about 2n records: the room full, one past, spilled.
            let channels = list("beta", n);
            selectors.push((format!("any({}stable, nightly{})", channels, end), true));
            selectors.push((format!("all({}beta{})", channels, end), false));
            // Many reads of one to three records each, filling it bit by bit,
            // decided by the last element.
            selectors.push((format!("any({}since(1.0){})", list("before(1.0)", n / 2), end), true));
            selectors.push((format!("all({}before(1.0){})", list("since(1.0)", n / 2), end), false));
        }
    }
    // A long release text whose end falls at every place around the room's
    // end; `before(1.0...0200)` truncated or shifted is false or malformed.
    for zeros in 150..=230 {
        let first = release(300, "200");
        let second = release(zeros, "200");
        selectors.push((format!("all(before({}), before({}), since(1.0))", first, second), true));
    }
    // The room's texts nearly full, then keywords that go on in the spill:
    // each is read back from there.
    for zeros in 440..=510 {
        let channels = list("beta", 12);
        selectors.push((format!("all(before({}), any({}stable, nightly))", release(zeros, "200"), channels), true));
    }

    let mut source = String::new();
    for (selector, value) in &selectors {
        writeln!(source, "const _: () = assert!(toolgate::cfg!({}) == {});", selector, value).unwrap();
    }
    // A string literal is written in three pieces (`"`, its contents, `"`):
    // each can be the one that no longer fits.
    for len in 470..=520 {
        writeln!(source, "#[toolgate::attr(since(1.0), doc = \"{}\")]\npub fn doc_{}() {{}}", "x".repeat(len), len)
            .unwrap();
        writeln!(source, "const _: fn() = doc_{};", len).unwrap();
    }

    let toolgate = build_toolgate();
    let output = compile_lib(&scratch("read-room"), &toolgate, &source);
    assert!(output.status.success(), "{}", all_output(&output));
}
