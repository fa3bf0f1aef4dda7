//! Archives object files into a static library with the archiver users
//! configure for a host build: `AR` with the same precedence as the
//! compiler (`AR_<host>`, `AR_<host with underscores>`, `HOST_AR`, `AR`),
//! else the one that goes with the compiler's family.
//!
//! Reusable interface (next to `compiler.rs`, which it uses):
//! `library_file(name, target)` names the file `cargo:rustc-link-lib=static=NAME`
//! finds, and `create(&compiler, path, objects)` writes it afresh.

use super::compiler::{self, Compiler, Family};
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

/// The file name of static library `name` for `target`.
pub fn library_file(name: &str, target: &str) -> String {
    if target.ends_with("-msvc") {
        format!("{}.lib", name)
    } else {
        format!("lib{}.a", name)
    }
}

/// The archiver: `AR`, else `lib.exe` for `cl.exe`, `llvm-lib` (of the same
/// version; `llvm-ar` outside Windows) for `clang-cl`, and `ar` for the rest.
fn archiver(compiler: &Compiler) -> Vec<OsString> {
    if let Some((value, _)) = compiler::host_var("AR") {
        let words = compiler::words(&value);
        if !words.is_empty() {
            return words;
        }
    }
    let default = match compiler.family {
        Family::Gnu => String::from("ar"),
        Family::Msvc => String::from("lib.exe"),
        Family::ClangCl => {
            // clang-cl-14 goes with llvm-lib-14, or llvm-ar-14 for objects
            // that are not Windows'.
            let name = Path::new(&compiler.program).file_name().unwrap_or_default().to_string_lossy().into_owned();
            let suffix = match compiler::find(&name, "clang-cl") {
                Some(at) => &name[at + "clang-cl".len()..],
                None => "",
            };
            let tool = if compiler.host.ends_with("-msvc") { "llvm-lib" } else { "llvm-ar" };
            format!("{}{}", tool, suffix.strip_suffix(".exe").unwrap_or(suffix))
        }
    };
    vec![OsString::from(default)]
}

/// Writes the archive `library` of `objects`, replacing any older one.
pub fn create(compiler: &Compiler, library: &Path, objects: &[PathBuf]) -> Result<(), String> {
    // `ar` adds to an existing archive; start afresh so no stale object stays.
    let _ = fs::remove_file(library);
    let words = archiver(compiler);
    let msvc_style = matches!(compiler::tool_name(&words[0]).as_str(), "lib" | "llvm-lib");
    let mut command = Command::new(&words[0]);
    command.args(&words[1..]);
    if msvc_style {
        let mut out = OsString::from("/OUT:");
        out.push(library);
        command.arg("/NOLOGO").arg(out);
    } else {
        command.arg("crs").arg(library);
    }
    command.args(objects);
    match command.output() {
        Ok(output) if output.status.success() => Ok(()),
        Ok(output) => Err(format!(
            "`{}` failed ({}):\n{}{}",
            compiler::display_command(&command),
            output.status,
            String::from_utf8_lossy(&output.stdout),
            String::from_utf8_lossy(&output.stderr)
        )),
        Err(err) => Err(format!("cannot run the archiver `{}`: {}", compiler::display_command(&command), err)),
    }
}
