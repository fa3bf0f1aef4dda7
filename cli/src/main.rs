//! The `toolgate` (and `cargo-toolgate`) executable built by cargo: the tool
//! itself is C++ (`toolgate_cli_main`, compiled by build.rs); this passes it
//! the command line and exits with its status.

use std::ffi::{CString, OsString};
use std::os::raw::{c_char, c_int};

extern "C" {
    fn toolgate_cli_main(argc: c_int, argv: *mut *mut c_char) -> c_int;
}

#[cfg(unix)]
fn c_string(arg: OsString) -> CString {
    use std::os::unix::ffi::OsStringExt;
    // An argument cannot hold a NUL byte on Unix.
    CString::new(arg.into_vec()).unwrap_or_default()
}

#[cfg(not(unix))]
fn c_string(arg: OsString) -> CString {
    CString::new(arg.to_string_lossy().into_owned()).unwrap_or_default()
}

fn main() {
    let args: Vec<CString> = std::env::args_os().map(c_string).collect();
    let mut argv: Vec<*mut c_char> = args.iter().map(|a| a.as_ptr() as *mut c_char).collect();
    let argc = argv.len() as c_int;
    argv.push(std::ptr::null_mut());
    // SAFETY: argv holds argc NUL-terminated strings that outlive the call,
    // then a null pointer, as a C `main` receives them.
    let status = unsafe { toolgate_cli_main(argc, argv.as_mut_ptr()) };
    std::process::exit(status);
}
