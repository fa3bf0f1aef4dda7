use std::env;
use std::process::Command;

fn main() {
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let out = Command::new(&rustc).arg("-vV").output().expect("cannot run $RUSTC");
    assert!(out.status.success(), "`$RUSTC -vV` failed");
    println!("cargo:rerun-if-changed=build.rs");
}
