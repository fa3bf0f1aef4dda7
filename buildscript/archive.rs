//! Archives object files into a static library with the archiver users
//! configure for a host build: `AR` with the same precedence as the
//! compiler (`AR_<host>`, `AR_<host with underscores>`, `HOST_AR`, `AR`),
//! else the one that goes with the compiler, found beside it if the
//! compiler was named with its directory.
//!
//! Reusable interface (next to `compiler.rs`, which it uses):
//! `library_file(name, target)` names the file `cargo:rustc-link-lib=static=NAME`
//! finds, and `create(&compiler, path, objects)` writes it afresh.

// Index loops and pushes rather than iterator adapters and `vec![]`: each
// of those is more code that every clean build compiles.
#![allow(clippy::vec_init_then_push)]

use super::compiler::{self, Compiler, Family};
use super::error::{self, Error, Result};
use super::{text, vars};
use std::env;
use std::ffi::OsString;
use std::fs;
use std::io;
use std::mem::ManuallyDrop;
use std::path::{Path, PathBuf};
use std::process::Output;

/// The file name of static library `name` for `target`.
pub fn library_file(name: &str, target: &str) -> String {
    let msvc = text::ends_with(target, "-msvc");
    let mut file = String::from(if msvc { "" } else { "lib" });
    file.push_str(name);
    file.push_str(if msvc { ".lib" } else { ".a" });
    file
}

/// The first of `names` in `dir`, the directory the compiler was named
/// with (none: the PATH's); else the first name, for the PATH.
fn beside(dir: Option<&Path>, names: &[&str]) -> OsString {
    if let Some(dir) = dir {
        if !dir.as_os_str().is_empty() {
            for name in names {
                let path = dir.join(*name);
                if path.is_file() {
                    return path.into_os_string();
                }
            }
        }
    }
    OsString::from(names[0])
}

/// The archiver and where it came from: `AR`, else `lib.exe` for `cl.exe`,
/// `llvm-lib` (of the clang-cl's version; `llvm-ar` outside Windows) for
/// `clang-cl`, and `ar` for the rest.
fn archiver(compiler: &Compiler) -> (Vec<OsString>, String) {
    if let Some((value, name)) = vars::host_var("AR", false) {
        let words = vars::words(&value);
        if !words.is_empty() {
            let mut origin = String::from("from ");
            origin.push_str(&name);
            return (words, origin);
        }
    }
    let driver = Path::new(compiler.driver());
    let program = match compiler.family {
        Family::Gnu => OsString::from("ar"),
        Family::Msvc => beside(driver.parent(), &["lib.exe"]),
        Family::ClangCl => {
            // clang-cl-14 goes with llvm-lib-14, or llvm-ar-14 for objects
            // that are not Windows'; LLVM's own bin directory has them
            // without the suffix.
            let name = match driver.file_name() {
                Some(name) => name.to_string_lossy().into_owned(),
                None => String::new(),
            };
            let name = if text::ends_with(&name, ".exe") { &name[0..name.len() - 4] } else { &name };
            let suffix = match text::find(name, "clang-cl") {
                Some(at) => &name[at + "clang-cl".len()..name.len()],
                None => "",
            };
            let tool = if text::ends_with(&compiler.host, "-msvc") { "llvm-lib" } else { "llvm-ar" };
            let mut versioned = String::from(tool);
            versioned.push_str(suffix);
            versioned.push_str(env::consts::EXE_SUFFIX);
            let mut plain = String::from(tool);
            plain.push_str(env::consts::EXE_SUFFIX);
            beside(driver.parent(), &[&versioned, &plain])
        }
    };
    let mut origin = String::from("the archiver for ");
    origin.push_str(&compiler::tool_name(driver.as_os_str()));
    origin.push_str("; AR names another");
    let mut words = Vec::new();
    words.push(program);
    (words, origin)
}

/// Runs the archiver `words` on `objects`, as `crs` (an `ar`) or as `lib`
/// and `llvm-lib` take them. `no_plugin` asks GNU `ar` not to load its LTO
/// plugin, which it would open for each member (tens of milliseconds) for
/// objects that are built without LTO.
fn run(
    compiler: &Compiler,
    words: &[OsString],
    no_plugin: bool,
    library: &Path,
    objects: &[PathBuf],
) -> (String, ManuallyDrop<io::Result<Output>>) {
    let mut command = ManuallyDrop::new(compiler.command(&words[0]));
    compiler::os_args(&mut command, &words[1..words.len()]);
    if matches!(compiler::tool_name(&words[0]).as_str(), "lib" | "llvm-lib") {
        let mut out = OsString::from("/OUT:");
        out.push(library.as_os_str());
        compiler::args(&mut command, &["/NOLOGO"]);
        compiler::arg(&mut command, &out);
    } else {
        if no_plugin {
            compiler::args(&mut command, &["--plugin", if cfg!(windows) { "NUL" } else { "/dev/null" }]);
        }
        compiler::args(&mut command, &["crs"]);
        compiler::arg(&mut command, library.as_os_str());
    }
    for object in objects {
        compiler::arg(&mut command, object.as_os_str());
    }
    (compiler::display_command(&command), ManuallyDrop::new(command.output()))
}

/// Writes the archive `library` of `objects`, replacing any older one.
pub fn create(compiler: &Compiler, library: &Path, objects: &[PathBuf]) -> Result<()> {
    // `ar` adds to an existing archive; start afresh so no stale object stays.
    let _ = ManuallyDrop::new(fs::remove_file(library));
    let (words, origin) = archiver(compiler);
    // Only a plain `ar` is asked (an `ar` that is not GNU's may refuse the
    // option: it is then run as before).
    let plain_ar = words.len() == 1 && compiler::tool_name(&words[0]) == "ar";
    let (mut shown, mut outcome) = run(compiler, &words, plain_ar, library, objects);
    if plain_ar && !matches!(&*outcome, Ok(output) if output.status.success()) {
        let _ = ManuallyDrop::new(fs::remove_file(library));
        (shown, outcome) = run(compiler, &words, false, library, objects);
    }
    let mut what = String::from("`");
    what.push_str(&shown);
    what.push_str("` (");
    what.push_str(&origin);
    what.push(')');
    match &*outcome {
        Ok(output) if output.status.success() => Ok(()),
        Ok(output) => Err(Error::new(error::failure(&what, &output.status, &error::printed(output)))),
        Err(err) => {
            let mut why = String::from("cannot run the archiver ");
            why.push_str(&what);
            Err(Error::because(&why, err))
        }
    }
}
