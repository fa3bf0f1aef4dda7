//! Archives object files into a static library with the archiver users
//! configure for a host build: `AR` with the same precedence as the
//! compiler (`AR_<host>`, `AR_<host with underscores>`, `HOST_AR`, `AR`),
//! else the one that goes with the compiler, found beside it if the
//! compiler was named with its directory.
//!
//! Reusable interface (next to `compiler.rs`, which it uses):
//! `library_file(name, target)` names the file `cargo:rustc-link-lib=static=NAME`
//! finds, and `create(&compiler, path, objects)` writes it afresh.

use super::compiler::{self, Compiler, Family};
use super::error::{self, Error, Result};
use super::{text, vars};
use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};

/// The file name of static library `name` for `target`.
pub fn library_file(name: &str, target: &str) -> String {
    if target.ends_with("-msvc") {
        format!("{}.lib", name)
    } else {
        format!("lib{}.a", name)
    }
}

/// The first of `names` in `dir`, the directory the compiler was named
/// with (none: the PATH's); else the first name, for the PATH.
fn beside(dir: Option<&Path>, names: &[String]) -> OsString {
    if let Some(dir) = dir {
        if !dir.as_os_str().is_empty() {
            for name in names {
                let path = dir.join(name);
                if path.is_file() {
                    return path.into_os_string();
                }
            }
        }
    }
    OsString::from(&names[0])
}

/// The archiver and where it came from: `AR`, else `lib.exe` for `cl.exe`,
/// `llvm-lib` (of the clang-cl's version; `llvm-ar` outside Windows) for
/// `clang-cl`, and `ar` for the rest.
fn archiver(compiler: &Compiler) -> (Vec<OsString>, String) {
    if let Some((value, name)) = vars::host_var("AR", false) {
        let words = vars::words(&value);
        if !words.is_empty() {
            return (words, format!("from {}", name));
        }
    }
    let driver = Path::new(compiler.driver());
    let program = match compiler.family {
        Family::Gnu => OsString::from("ar"),
        Family::Msvc => beside(driver.parent(), &[String::from("lib.exe")]),
        Family::ClangCl => {
            // clang-cl-14 goes with llvm-lib-14, or llvm-ar-14 for objects
            // that are not Windows'; LLVM's own bin directory has them
            // without the suffix.
            let name = driver.file_name().unwrap_or_default().to_string_lossy().into_owned();
            let name = name.strip_suffix(".exe").unwrap_or(&name);
            let suffix = match text::find(name, "clang-cl") {
                Some(at) => &name[at + "clang-cl".len()..],
                None => "",
            };
            let tool = if compiler.host.ends_with("-msvc") { "llvm-lib" } else { "llvm-ar" };
            let exe = env::consts::EXE_SUFFIX;
            let names = [format!("{}{}{}", tool, suffix, exe), format!("{}{}", tool, exe)];
            beside(driver.parent(), &names)
        }
    };
    (vec![program], format!("the archiver for {}; AR names another", compiler::tool_name(driver.as_os_str())))
}

/// Writes the archive `library` of `objects`, replacing any older one.
pub fn create(compiler: &Compiler, library: &Path, objects: &[PathBuf]) -> Result<()> {
    // `ar` adds to an existing archive; start afresh so no stale object stays.
    let _ = fs::remove_file(library);
    let (words, origin) = archiver(compiler);
    let msvc_style = matches!(compiler::tool_name(&words[0]).as_str(), "lib" | "llvm-lib");
    let mut command = compiler.command(&words[0]);
    command.args(&words[1..]);
    if msvc_style {
        let mut out = OsString::from("/OUT:");
        out.push(library);
        command.arg("/NOLOGO").arg(out);
    } else {
        command.arg("crs").arg(library);
    }
    command.args(objects);
    let shown = compiler::display_command(&command);
    match command.output() {
        Ok(output) if output.status.success() => Ok(()),
        Ok(output) => Err(Error::new(format!(
            "`{}` ({}) failed ({}):\n{}",
            shown,
            origin,
            output.status,
            error::printed(&output)
        ))),
        Err(err) => Err(Error::new(format!("cannot run the archiver `{}` ({}): {}", shown, origin, err))),
    }
}
