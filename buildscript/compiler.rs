//! The C++ compiler for code that runs on the build machine (a host build:
//! a proc-macro, or a tool a build script makes), chosen the way users of
//! C/C++-backed crates already configure it, and its command lines.
//!
//! Nothing here knows what is being built, so any build script can use it
//! with `#[path = "../buildscript/compiler.rs"] mod compiler;` (and the
//! modules it uses: `error`, `object`, `text`, `vars`, and on Windows
//! `msvc`, which uses only `text` and `vars`):
//!
//! - `Compiler::from_env()` picks the compiler and the user's flags;
//!   `Compiler::compile(&Job)` makes one compile command,
//!   `Compiler::object_name(stem)` names its object.
//! - `Compiler::check_object(path)` stops a compiler that makes objects for
//!   another machine with a message naming the variables to change.
//! - `display_command(&command)` shows a command line in a message.

// One-character texts pushed as `&str`, and matches rather than
// `unwrap_or`: `String::push` (its UTF-8 encoder) and each `unwrap_or`
// type are more generics for every clean build to compile.
#![allow(clippy::single_char_add_str, clippy::manual_unwrap_or, clippy::manual_unwrap_or_default)]

use super::error::{Error, Result};
#[cfg(any(windows, test))]
use super::msvc;
use super::text::{self, keep};
use super::{object, vars};
use std::ffi::OsStr;
use std::mem::ManuallyDrop;
use std::path::Path;
use std::process::Command;

/// How a compiler's command line is spelt.
#[derive(Clone, Copy)]
pub enum Family {
    /// g++, clang++, Apple clang and every driver that takes their options.
    Gnu,
    /// Microsoft's `cl.exe`.
    Msvc,
    /// `clang-cl`: `cl.exe`'s options, and clang's `-f` options as well.
    ClangCl,
}

/// The optimisation level of one translation unit.
#[derive(Clone, Copy)]
pub enum OptLevel {
    /// `-Og` (`/Od` for `cl.exe`): compiles quickly, for code that runs
    /// rarely.
    Og,
    /// `-O1` (`/O1`): for code that runs often.
    O1,
}

/// One translation unit to compile.
pub struct Job<'a> {
    pub source: &'a Path,
    pub object: &'a Path,
    pub level: OptLevel,
    pub include_dirs: &'a [&'a Path],
    /// `NAME` or `NAME=VALUE`.
    pub defines: &'a [&'a str],
    /// Whether the code uses exceptions or RTTI, which need the C++ runtime
    /// library; without, both are turned off.
    pub exceptions: bool,
}

/// The chosen compiler.
pub struct Compiler {
    pub program: &'static OsStr,
    /// Arguments that came with the program in the variable (`ccache g++`
    /// runs `ccache` with `g++` first).
    pub args: &'static [&'static OsStr],
    pub family: Family,
    /// Where the compiler came from, for messages: "from CXX", "the
    /// default", "found by vswhere.exe".
    pub origin: &'static str,
    /// The user's flags (`CXXFLAGS` and its host-specific forms), and the
    /// variable that held them.
    pub flags: &'static [&'static OsStr],
    pub flags_from: Option<&'static str>,
    /// A directory for the front of the compiler's `PATH` (the native tools
    /// of a found MSVC installation).
    pub path_dir: Option<&'static Path>,
    /// The host triple: the compiled code runs here.
    pub host: &'static str,
    /// On macOS, the oldest release the objects may run on.
    pub macos_version: Option<&'static str>,
}

/// The compiler for an MSVC host when `CXX` names none: the installed
/// `cl.exe` (`msvc.rs`), with the directory for the front of its `PATH`,
/// else `cl.exe` on the PATH; and where it came from.
#[cfg(any(windows, test))]
fn msvc_compiler(host: &str) -> (&'static OsStr, Option<&'static Path>, &'static str) {
    let origin = text::text("");
    let found = msvc::find(host);
    let (cl, dir, why) = match &found {
        Ok(tools) => {
            origin.push_str("found by ");
            (tools.cl.as_os_str(), Some(tools.native_dir), tools.found_by)
        }
        Err(why) => {
            origin.push_str("the default; ");
            (OsStr::new("cl.exe"), None, *why)
        }
    };
    origin.push_str(why);
    (cl, dir, keep(origin))
}

/// A build script runs on its host, so an MSVC host is a Windows machine:
/// elsewhere there is no installation to look for, and the finder is not
/// compiled (tests that simulate an installation compile it with
/// `--cfg test`).
#[cfg(not(any(windows, test)))]
fn msvc_compiler(_host: &str) -> (&'static OsStr, Option<&'static Path>, &'static str) {
    (OsStr::new("cl.exe"), None, "the default; no Visual Studio installation with the C++ tools was found")
}

/// Wrappers that take the compiler as their first argument.
const WRAPPERS: &[&str] = &["ccache", "sccache", "distcc", "icecc", "buildcache", "cachepot"];

/// The file name of `word` without directory, extension or version suffix
/// (`/usr/bin/clang-cl-14` and `CL.EXE` give `clang-cl` and `cl`).
pub fn tool_name(word: &OsStr) -> &'static str {
    let name = text::text("");
    text::push_os(name, Path::new(word).file_stem().unwrap_or(word));
    name.make_ascii_lowercase();
    let name = keep(name);
    let bytes = name.as_bytes();
    let mut end = bytes.len();
    while end > 0 && (bytes[end - 1].is_ascii_digit() || bytes[end - 1] == b'.') {
        end -= 1;
    }
    if end > 0 && bytes[end - 1] == b'-' {
        end -= 1;
    }
    &name[0..end]
}

/// What GNU-style compilers are told of the host's word size, as the `cc`
/// crate does: a compiler for x86-64 makes 32-bit x86 code with `-m32`.
/// Not for a compiler named for another machine (`aarch64-linux-gnu-g++`),
/// which would reject the flag: its objects are then named as the wrong
/// machine's, with the variables to change.
fn gnu_machine_flag(host: &str, driver: &str) -> &'static str {
    if text::contains(driver, "-") {
        let arch = text::arch(driver);
        if !(text::starts_with(arch, "x86") || arch == "i686" || arch == "i586" || arch == "i386") {
            return "";
        }
    }
    match text::arch(host) {
        "i686" | "i586" => "-m32",
        "x86_64" if text::ends_with(host, "gnux32") => "-mx32",
        "x86_64" => "-m64",
        _ => "",
    }
}

/// The word of `program` and `args` that names the compiler itself,
/// behind any wrapper.
fn driver_of(program: &'static OsStr, args: &'static [&'static OsStr]) -> &'static OsStr {
    let mut driver = program;
    for word in args {
        let name = tool_name(driver);
        let mut wrapper = false;
        for known in WRAPPERS {
            wrapper |= name == *known;
        }
        if !wrapper {
            break;
        }
        driver = word;
    }
    driver
}

impl Compiler {
    /// The compiler in `CXX` (with the host-build precedence); else, for an
    /// MSVC host, the installed `cl.exe` (`msvc.rs`) or `cl.exe` on the
    /// PATH; else `c++`. The flags come from `CXXFLAGS`, with the same
    /// precedence. The family is told by the compiler's name, behind any
    /// wrapper.
    pub fn from_env() -> Compiler {
        let host = vars::host_triple();
        let mut path_dir = None;
        let mut words: &[&OsStr] = &[];
        let mut origin = "";
        if let Some((value, name)) = vars::host_var("CXX", false) {
            words = vars::words(value);
            let from = text::text("from ");
            from.push_str(name);
            origin = keep(from);
        }
        let mut program = OsStr::new("c++");
        if !words.is_empty() {
            program = words[0];
            words = &words[1..words.len()];
        } else if text::ends_with(host, "-msvc") {
            (program, path_dir, origin) = msvc_compiler(host);
        } else {
            origin = "the default";
        }
        let (flags, flags_from) = match vars::host_var("CXXFLAGS", true) {
            Some((value, name)) => (text::split(text::lossy(value)), Some(name)),
            None => (&[] as &[&OsStr], None),
        };
        // On macOS the release rustc links the proc-macro for, as the cc
        // crate does: MACOSX_DEPLOYMENT_TARGET, else rustc's default.
        let mut macos_version = None;
        if text::contains(host, "-apple-darwin") {
            macos_version = Some(match vars::var("MACOSX_DEPLOYMENT_TARGET") {
                Some(version) => text::lossy(version),
                None => {
                    if text::starts_with(host, "aarch64") {
                        "11.0"
                    } else {
                        "10.12"
                    }
                }
            });
        }
        let name = tool_name(driver_of(program, words));
        let family = if name == "cl" {
            Family::Msvc
        } else if text::ends_with(name, "clang-cl") {
            Family::ClangCl
        } else {
            Family::Gnu
        };
        Compiler { program, args: words, family, origin, flags, flags_from, path_dir, host, macos_version }
    }

    /// The word that names the compiler itself, behind any wrapper.
    pub fn driver(&self) -> &'static OsStr {
        driver_of(self.program, self.args)
    }

    /// A command running `program` in the compiler's environment. (Leaked:
    /// a `Command`'s drop code is a good part of what a build script
    /// compiles.)
    pub fn command(&self, program: &OsStr) -> &'static mut Command {
        let command = text::leak(Command::new(program));
        if let Some(dir) = self.path_dir {
            let mut path = ManuallyDrop::new(dir.as_os_str().to_os_string());
            if let Some(rest) = vars::os_var("PATH") {
                path.push(OsStr::new(if cfg!(windows) { ";" } else { ":" }));
                path.push(rest);
            }
            command.env("PATH", &*path);
        }
        command
    }

    /// What to tell a user whose compiler cannot run.
    pub fn install_hint(&self) -> &'static str {
        if !text::ends_with(self.host, "-msvc") {
            return "Install a C++17 compiler (g++ or clang++; on macOS the Xcode command-line tools), \
                 or name one in the CXX environment variable (HOST_CXX when cross-compiling).";
        }
        let hint =
            text::text("Install the Visual Studio Build Tools with the \"Desktop development with C++\" workload");
        #[cfg(any(windows, test))]
        if let Some(tools) = msvc::host_tools(self.host) {
            if tools.component != "x86.x64" {
                hint.push_str(" and its component \"");
                hint.push_str(tools.name);
                hint.push_str("\" (Microsoft.VisualStudio.Component.VC.Tools.");
                hint.push_str(tools.component);
                hint.push_str(")");
            }
        }
        hint.push_str(
            " (toolgate finds them without a developer prompt), or name a C++ compiler in the CXX \
             environment variable (HOST_CXX when cross-compiling), e.g. CXX=clang-cl.",
        );
        keep(hint)
    }

    /// `stem` with the object extension of the family.
    pub fn object_name(&self, stem: &str) -> &'static str {
        let name = text::text(stem);
        name.push_str(if matches!(self.family, Family::Gnu) { ".o" } else { ".obj" });
        keep(name)
    }

    /// The command that compiles `job`. The optimisation level, word size,
    /// include directories and defines come before the user's flags, which
    /// may change them; what the code needs to load and run inside another
    /// program comes after them: C++17, exceptions and RTTI only if the code
    /// uses them, position-independent code, and no sanitizer or LTO objects,
    /// which a plain linker and a host without their runtimes cannot use.
    pub fn compile(&self, job: &Job) -> &'static mut Command {
        let command = self.command(self.program);
        os_args(command, self.args);
        if matches!(self.family, Family::Gnu) {
            self.gnu_args(command, job);
        } else {
            self.msvc_args(command, job);
        }
        command
    }

    fn gnu_args(&self, command: &mut Command, job: &Job) {
        let machine = gnu_machine_flag(self.host, tool_name(self.driver()));
        args(command, if matches!(job.level, OptLevel::O1) { "-O1" } else { "-Og" });
        args(command, machine);
        if let Some(version) = self.macos_version {
            joined(command, "-mmacosx-version-min=", OsStr::new(version));
        }
        for dir in job.include_dirs {
            joined(command, "-I", dir.as_os_str());
        }
        for define in job.defines {
            joined(command, "-D", OsStr::new(*define));
        }
        os_args(command, self.flags);
        args(command, "-std=c++17 -fno-sanitize=all -fno-lto");
        if !job.exceptions {
            args(command, "-fno-exceptions -fno-rtti");
        }
        args(command, if text::contains(self.host, "-windows") { "-c" } else { "-fPIC -c" });
        arg(command, job.source.as_os_str());
        args(command, "-o");
        arg(command, job.object.as_os_str());
    }

    fn msvc_args(&self, command: &mut Command, job: &Job) {
        let msvc_target = text::ends_with(self.host, "-msvc");
        let clang = matches!(self.family, Family::ClangCl);
        let arch = text::arch(self.host);
        // clang-cl for a target other than Windows' ignores cl's /O
        // and /std: options; clang's own spelling reaches it.
        let clang_spelling = clang && !msvc_target;
        args(command, "/nologo");
        if clang && msvc_target && arch == "x86_64" {
            // clang-cl makes objects for its own default target
            // unless told; the cc crate's choice of options.
            args(command, "-m64");
        } else if clang && msvc_target && (arch == "i686" || arch == "i586") {
            args(command, "-m32");
        } else if clang {
            joined(command, "--target=", OsStr::new(self.host));
        }
        if arch == "i586" {
            // No SSE: the i586 targets' processors have none.
            args(command, "/arch:IA32");
        }
        let o1 = matches!(job.level, OptLevel::O1);
        args(
            command,
            match clang_spelling {
                false if o1 => "/O1",
                false => "/Od",
                true if o1 => "/clang:-O1",
                true => "/clang:-Og",
            },
        );
        for dir in job.include_dirs {
            joined(command, "/I", dir.as_os_str());
        }
        for define in job.defines {
            joined(command, "/D", OsStr::new(*define));
        }
        for flag in self.flags {
            // cl.exe cannot turn a sanitizer off (`/fsanitize=address`,
            // `-fsanitize=...`), so it is left out.
            let flag_text = text::lossy(flag);
            if clang || !(text::starts_with(flag_text, "/fsanitize") || text::starts_with(flag_text, "-fsanitize")) {
                arg(command, flag);
            }
        }
        args(command, if clang_spelling { "/clang:-std=c++17" } else { "/std:c++17" });
        args(command, if job.exceptions { "/EHsc" } else { "/EHs-c- /GR-" });
        if msvc_target {
            // No whole-program objects, and the C runtime Rust links:
            // the DLL one unless crt-static.
            let features = text::text(",");
            if let Some(target_features) = vars::os_var("CARGO_CFG_TARGET_FEATURE") {
                text::push_os(features, target_features);
            }
            features.push_str(",");
            args(command, if text::contains(features, ",crt-static,") { "/GL- /MT" } else { "/GL- /MD" });
        } else {
            // No Windows runtime library names in the objects.
            args(command, "/Zl");
        }
        if clang {
            args(command, "-fno-sanitize=all -fno-lto");
            if !text::contains(self.host, "-windows") {
                args(command, "/clang:-fPIC");
            }
        }
        args(command, "/c");
        joined(command, "/Fo", job.object.as_os_str());
        // A Unix path such as /work/a.cpp would read to clang-cl as option /w.
        if clang {
            args(command, "--");
        }
        arg(command, job.source.as_os_str());
    }

    /// The compiler as a message names it: "`g++-99` (from CXX)".
    pub fn shown(&self) -> &'static str {
        let shown = text::text("`");
        shown_word(shown, self.program);
        for arg in self.args {
            shown.push_str(" ");
            shown_word(shown, arg);
        }
        shown.push_str("` (");
        shown.push_str(self.origin);
        shown.push_str(")");
        keep(shown)
    }

    /// Checks that the object at `path` is machine code for the host, where
    /// the code will run: a compiler for another machine (a cross compiler
    /// in `CXX`, or a target flag in `CXXFLAGS`) would otherwise end in
    /// linker errors far from the cause.
    pub fn check_object(&self, path: &Path) -> Result<()> {
        let (found, expected) = match object::mismatch(path, self.host) {
            Some(mismatch) => mismatch,
            None => return Ok(()),
        };
        let message = text::text("the C++ compiler ");
        let parts: &[&str] = &[
            self.shown(),
            " makes ",
            found,
            ", but this code runs on the build machine, ",
            self.host,
            " (",
            expected,
            "). A proc-macro is always built for the machine that runs cargo, also when cross-compiling: \
             name a C++ compiler for ",
            self.host,
            " in HOST_CXX or CXX_",
            text::underscored(self.host),
        ];
        for part in parts {
            message.push_str(part);
        }
        match self.flags_from {
            Some(name) => {
                message.push_str(", or take what chooses another machine out of the flags in ");
                message.push_str(name);
                message.push_str(" (`");
                for at in 0..self.flags.len() {
                    if at > 0 {
                        message.push_str(" ");
                    }
                    shown_word(message, self.flags[at]);
                }
                message.push_str("`); HOST_CXXFLAGS, even empty, replaces CXXFLAGS for the build machine.");
            }
            None => message.push_str("."),
        }
        Err(Error::new(keep(message)))
    }
}

/// Adds `word` to `command`'s arguments. Every argument goes through here,
/// so that the script compiles `Command::arg` for one type only.
pub fn arg(command: &mut Command, word: &OsStr) {
    command.arg(word);
}

/// Adds each of the space-separated `words` (one text rather than a list:
/// each list of words would be a constant of its own to compile).
pub fn args(command: &mut Command, words: &str) {
    let bytes = words.as_bytes();
    let mut start = 0;
    for at in 0..bytes.len() + 1 {
        if at == bytes.len() || bytes[at] == b' ' {
            if at > start {
                arg(command, OsStr::new(&words[start..at]));
            }
            start = at + 1;
        }
    }
}

/// Adds each of `words`.
pub fn os_args(command: &mut Command, words: &[&OsStr]) {
    for word in words {
        arg(command, word);
    }
}

/// Adds `flag` and `value` as one word. (Every `OsString::push` of the
/// build scripts takes a `&OsStr`: each argument type is another generic.)
fn joined(command: &mut Command, flag: &str, value: &OsStr) {
    let mut word = ManuallyDrop::new(OsStr::new(flag).to_os_string());
    word.push(value);
    arg(command, &word);
}

/// A command line for messages: its words as they are, a word with white
/// space or quotes quoted (and without the environment that `Command`'s
/// `Debug` would show).
pub fn display_command(command: &Command) -> &'static str {
    let shown = text::text("");
    shown_word(shown, command.get_program());
    for word in command.get_args() {
        shown.push_str(" ");
        shown_word(shown, word);
    }
    keep(shown)
}

fn shown_word(shown: &mut String, word: &OsStr) {
    let text = text::lossy(word);
    let mut plain = !text.is_empty();
    for &byte in text.as_bytes() {
        plain &= !byte.is_ascii_whitespace() && byte != b'"' && byte != b'\'';
    }
    if plain {
        shown.push_str(text);
    } else {
        text::push_display(shown, &format_args!("{:?}", text));
    }
}
