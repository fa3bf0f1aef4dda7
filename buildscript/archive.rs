//! Archives object files into a static library with the archiver users
//! configure for a host build: `AR` with the same precedence as the
//! compiler (`AR_<host>`, `AR_<host with underscores>`, `HOST_AR`, `AR`),
//! else the one that goes with the compiler, found beside it if the
//! compiler was named with its directory.
//!
//! Reusable interface (next to `compiler.rs`, which it uses):
//! `library_file(name, target)` names the file `cargo:rustc-link-lib=static=NAME`
//! finds, and `create(&compiler, path, objects)` writes it afresh.

// One-character texts pushed as `&str`, and matches rather than
// `unwrap_or`: `String::push` (its UTF-8 encoder) and each `unwrap_or`
// type are more generics for every clean build to compile.
#![allow(clippy::single_char_add_str, clippy::manual_unwrap_or, clippy::manual_unwrap_or_default)]

use super::compiler::{self, Compiler, Family};
use super::error::{self, Error, Result};
use super::text::{self, keep};
use super::vars;
use std::env;
use std::ffi::OsStr;
use std::fs;
use std::mem::ManuallyDrop;
use std::path::Path;

/// The file name of static library `name` for `target`.
pub fn library_file(name: &str, target: &str) -> &'static str {
    let msvc = text::ends_with(target, "-msvc");
    let file = text::text(if msvc { "" } else { "lib" });
    file.push_str(name);
    file.push_str(if msvc { ".lib" } else { ".a" });
    keep(file)
}

/// The first of `names` in `dir`, the directory the compiler was named
/// with (none: the PATH's); else the first name, for the PATH.
fn beside(dir: Option<&Path>, names: &[&'static str]) -> &'static OsStr {
    if let Some(dir) = dir {
        if !dir.as_os_str().is_empty() {
            for name in names {
                let path = text::join(dir, name);
                if path.is_file() {
                    return path.as_os_str();
                }
            }
        }
    }
    OsStr::new(names[0])
}

/// The archiver and where it came from: `AR`, else `lib.exe` for `cl.exe`,
/// `llvm-lib` (of the clang-cl's version; `llvm-ar` outside Windows) for
/// `clang-cl`, and `ar` for the rest.
fn archiver(compiler: &Compiler) -> (&'static [&'static OsStr], &'static str) {
    if let Some((value, name)) = vars::host_var("AR", false) {
        let words = vars::words(value);
        if !words.is_empty() {
            let origin = text::text("from ");
            origin.push_str(name);
            return (words, keep(origin));
        }
    }
    let driver = Path::new(compiler.driver());
    let program = match compiler.family {
        Family::Gnu => OsStr::new("ar"),
        Family::Msvc => beside(driver.parent(), &["lib.exe"]),
        Family::ClangCl => {
            // clang-cl-14 goes with llvm-lib-14, or llvm-ar-14 for objects
            // that are not Windows'; LLVM's own bin directory has them
            // without the suffix.
            let name = text::lossy(driver.file_name().unwrap_or(OsStr::new("")));
            let name = if text::ends_with(name, ".exe") { &name[0..name.len() - 4] } else { name };
            let suffix = match text::find(name, "clang-cl") {
                Some(at) => &name[at + "clang-cl".len()..name.len()],
                None => "",
            };
            let tool = if text::ends_with(compiler.host, "-msvc") { "llvm-lib" } else { "llvm-ar" };
            let versioned = text::text(tool);
            versioned.push_str(suffix);
            versioned.push_str(env::consts::EXE_SUFFIX);
            let plain = text::text(tool);
            plain.push_str(env::consts::EXE_SUFFIX);
            beside(driver.parent(), &[keep(versioned), keep(plain)])
        }
    };
    let origin = text::text("the archiver for ");
    origin.push_str(compiler::tool_name(driver.as_os_str()));
    origin.push_str("; AR names another");
    let words = text::list();
    words.push(program);
    (words, keep(origin))
}

/// Runs the archiver `words` (from `origin`) on `objects`, as `crs` (an
/// `ar`) or as `lib` and `llvm-lib` take them. `no_plugin` asks GNU `ar`
/// not to load its LTO plugin, which it would open for each member (tens of
/// milliseconds) for objects that are built without LTO.
fn run(
    archiver: (&[&'static OsStr], &str),
    no_plugin: bool,
    compiler: &Compiler,
    library: &Path,
    objects: &[&OsStr],
) -> Result<()> {
    let (words, origin) = archiver;
    let command = compiler.command(words[0]);
    compiler::os_args(command, &words[1..words.len()]);
    let tool = compiler::tool_name(words[0]);
    if tool == "lib" || tool == "llvm-lib" {
        let mut out = ManuallyDrop::new(OsStr::new("/OUT:").to_os_string());
        out.push(library.as_os_str());
        compiler::args(command, "/NOLOGO");
        compiler::arg(command, &out);
    } else {
        if no_plugin {
            compiler::args(command, if cfg!(windows) { "--plugin NUL" } else { "--plugin /dev/null" });
        }
        compiler::args(command, "crs");
        compiler::arg(command, library.as_os_str());
    }
    for object in objects {
        compiler::arg(command, object);
    }
    let what = text::text("`");
    what.push_str(compiler::display_command(command));
    what.push_str("` (");
    what.push_str(origin);
    what.push_str(")");
    let outcome = ManuallyDrop::new(command.output());
    match &*outcome {
        Ok(output) if output.status.success() => Ok(()),
        Ok(output) => {
            error::push_failure(what, "", &output.status);
            error::push_printed(what, output);
            Err(Error::new(keep(what)))
        }
        Err(err) => {
            let why = text::text("cannot run the archiver ");
            why.push_str(what);
            Err(Error::because(why, err))
        }
    }
}

/// Writes the archive `library` of `objects`, replacing any older one.
pub fn create(compiler: &Compiler, library: &Path, objects: &[&OsStr]) -> Result<()> {
    // `ar` adds to an existing archive; start afresh so no stale object stays.
    let _ = ManuallyDrop::new(fs::remove_file(library));
    let archiver = archiver(compiler);
    // Only a plain `ar` is asked (an `ar` that is not GNU's may refuse the
    // option: it is then run as before).
    let plain_ar = archiver.0.len() == 1 && compiler::tool_name(archiver.0[0]) == "ar";
    let outcome = run(archiver, plain_ar, compiler, library, objects);
    if plain_ar && !matches!(outcome, Ok(())) {
        let _ = ManuallyDrop::new(fs::remove_file(library));
        return run(archiver, false, compiler, library, objects);
    }
    outcome
}
