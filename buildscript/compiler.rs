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

use super::error::{self, Error, Result};
#[cfg(any(windows, test))]
use super::msvc;
use super::{object, text, vars};
use std::env;
use std::ffi::{OsStr, OsString};
use std::mem::ManuallyDrop;
use std::path::{Path, PathBuf};
use std::process::Command;

/// How a compiler's command line is spelt.
#[derive(Clone, Copy, PartialEq, Eq)]
pub enum Family {
    /// g++, clang++, Apple clang and every driver that takes their options.
    Gnu,
    /// Microsoft's `cl.exe`.
    Msvc,
    /// `clang-cl`: `cl.exe`'s options, and clang's `-f` options as well.
    ClangCl,
}

/// The optimisation level of one translation unit.
#[derive(Clone, Copy, PartialEq, Eq)]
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
    pub include_dirs: &'a [PathBuf],
    /// `NAME` or `NAME=VALUE`.
    pub defines: &'a [&'a str],
    /// Whether the code uses exceptions or RTTI, which need the C++ runtime
    /// library; without, both are turned off.
    pub exceptions: bool,
}

/// The chosen compiler.
pub struct Compiler {
    pub program: OsString,
    /// Arguments that came with the program in the variable (`ccache g++`
    /// runs `ccache` with `g++` first).
    pub args: Vec<OsString>,
    pub family: Family,
    /// Where the compiler came from, for messages: "from CXX", "the
    /// default", "found by vswhere.exe".
    pub origin: String,
    /// The user's flags (`CXXFLAGS` and its host-specific forms), and the
    /// variable that held them.
    pub flags: Vec<OsString>,
    pub flags_from: Option<String>,
    /// A directory for the front of the compiler's `PATH` (the native tools
    /// of a found MSVC installation).
    pub path_dir: Option<PathBuf>,
    /// The host triple: the compiled code runs here.
    pub host: String,
    /// On macOS, the oldest release the objects may run on.
    pub macos_version: Option<String>,
}

/// The compiler for an MSVC host when `CXX` names none: the installed
/// `cl.exe` (`msvc.rs`), with the directory for the front of its `PATH`,
/// else `cl.exe` on the PATH; and where it came from.
#[cfg(any(windows, test))]
fn msvc_compiler(host: &str) -> (OsString, Option<PathBuf>, String) {
    match msvc::find(host) {
        Ok(tools) => (tools.cl.into_os_string(), Some(tools.native_dir), format!("found by {}", tools.found_by)),
        Err(why) => (OsString::from("cl.exe"), None, format!("the default; {}", why)),
    }
}

/// A build script runs on its host, so an MSVC host is a Windows machine:
/// elsewhere there is no installation to look for, and the finder is not
/// compiled (tests that simulate an installation compile it with
/// `--cfg test`).
#[cfg(not(any(windows, test)))]
fn msvc_compiler(_host: &str) -> (OsString, Option<PathBuf>, String) {
    let origin = "the default; no Visual Studio installation with the C++ tools was found";
    (OsString::from("cl.exe"), None, String::from(origin))
}

/// Wrappers that take the compiler as their first argument.
const WRAPPERS: &[&str] = &["ccache", "sccache", "distcc", "icecc", "buildcache", "cachepot"];

/// The file name of `word` without directory, extension or version suffix
/// (`/usr/bin/clang-cl-14` and `CL.EXE` give `clang-cl` and `cl`).
pub fn tool_name(word: &OsStr) -> String {
    let path = Path::new(word);
    let stem = match path.file_stem() {
        Some(stem) => stem,
        None => word,
    };
    let mut name = stem.to_string_lossy().into_owned();
    name.make_ascii_lowercase();
    let bytes = name.as_bytes();
    let mut end = bytes.len();
    while end > 0 && (bytes[end - 1].is_ascii_digit() || bytes[end - 1] == b'.') {
        end -= 1;
    }
    if end > 0 && bytes[end - 1] == b'-' {
        end -= 1;
    }
    String::from(&name[0..end])
}

fn family_of(name: &str) -> Family {
    if name == "cl" {
        Family::Msvc
    } else if text::ends_with(name, "clang-cl") {
        Family::ClangCl
    } else {
        Family::Gnu
    }
}

/// What GNU-style compilers are told of the host's word size, as the `cc`
/// crate does: a compiler for x86-64 makes 32-bit x86 code with `-m32`.
/// Not for a compiler named for another machine (`aarch64-linux-gnu-g++`),
/// which would reject the flag: its objects are then named as the wrong
/// machine's, with the variables to change.
fn gnu_machine_flag(host: &str, driver: &str) -> Option<&'static str> {
    if text::contains(driver, "-") {
        let arch = text::arch(driver);
        if !(text::starts_with(arch, "x86") || arch == "i686" || arch == "i586" || arch == "i386") {
            return None;
        }
    }
    match text::arch(host) {
        "i686" | "i586" => Some("-m32"),
        "x86_64" if text::ends_with(host, "gnux32") => Some("-mx32"),
        "x86_64" => Some("-m64"),
        _ => None,
    }
}

/// Whether `flag` turns a sanitizer on for `cl.exe`, which has no option
/// to turn it off again (`/fsanitize=address`, `-fsanitize=...`).
fn is_msvc_sanitizer(flag: &OsStr) -> bool {
    let flag = flag.to_string_lossy();
    text::starts_with(&flag, "/fsanitize") || text::starts_with(&flag, "-fsanitize")
}

/// The word of `program` and `args` that names the compiler itself,
/// behind any wrapper.
fn driver_of<'a>(program: &'a OsString, args: &'a [OsString]) -> &'a OsStr {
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
        let mut origin = String::from("from ");
        let mut words = match vars::host_var("CXX", false) {
            Some((value, name)) => {
                origin.push_str(&name);
                vars::words(&value)
            }
            None => Vec::new(),
        };
        if words.is_empty() {
            if text::ends_with(&host, "-msvc") {
                let (cl, dir, found) = msvc_compiler(&host);
                words.push(cl);
                path_dir = dir;
                origin = found;
            } else {
                words.push(OsString::from("c++"));
                origin = String::from("the default");
            }
        }
        let (flags, flags_from) = match vars::host_var("CXXFLAGS", true) {
            Some((value, name)) => (text::split(&value.to_string_lossy()), Some(name)),
            None => (Vec::new(), None),
        };
        // On macOS the release rustc links the proc-macro for, as the cc
        // crate does: MACOSX_DEPLOYMENT_TARGET, else rustc's default.
        let mut macos_version = None;
        if text::contains(&host, "-apple-darwin") {
            macos_version = Some(match vars::var("MACOSX_DEPLOYMENT_TARGET") {
                Some(version) => version.to_string_lossy().into_owned(),
                None => String::from(if text::starts_with(&host, "aarch64") { "11.0" } else { "10.12" }),
            });
        }
        let program = words.remove(0);
        let family = family_of(&tool_name(driver_of(&program, &words)));
        Compiler { program, args: words, family, origin, flags, flags_from, path_dir, host, macos_version }
    }

    /// The word that names the compiler itself, behind any wrapper.
    pub fn driver(&self) -> &OsStr {
        driver_of(&self.program, &self.args)
    }

    /// A command running `program` in the compiler's environment. (Kept in
    /// `ManuallyDrop` while it is built: a `Command`'s drop code is a good
    /// part of what a build script compiles, and the callers keep theirs.)
    pub fn command(&self, program: &OsStr) -> Command {
        let mut command = ManuallyDrop::new(Command::new(program));
        if let Some(dir) = &self.path_dir {
            let mut path = dir.clone().into_os_string();
            if let Some(rest) = env::var_os("PATH") {
                path.push(OsStr::new(if cfg!(windows) { ";" } else { ":" }));
                path.push(rest.as_os_str());
            }
            command.env("PATH", path);
        }
        ManuallyDrop::into_inner(command)
    }

    /// What to tell a user whose compiler cannot run.
    pub fn install_hint(&self) -> String {
        if !text::ends_with(&self.host, "-msvc") {
            return String::from(
                "Install a C++17 compiler (g++ or clang++; on macOS the Xcode command-line tools), \
                 or name one in the CXX environment variable (HOST_CXX when cross-compiling).",
            );
        }
        let mut hint =
            String::from("Install the Visual Studio Build Tools with the \"Desktop development with C++\" workload");
        #[cfg(any(windows, test))]
        if let Some(tools) = msvc::host_tools(&self.host) {
            if tools.component != "x86.x64" {
                hint.push_str(" and its component \"");
                hint.push_str(tools.name);
                hint.push_str("\" (Microsoft.VisualStudio.Component.VC.Tools.");
                hint.push_str(tools.component);
                hint.push(')');
            }
        }
        hint.push_str(
            " (toolgate finds them without a developer prompt), or name a C++ compiler in the CXX \
             environment variable (HOST_CXX when cross-compiling), e.g. CXX=clang-cl.",
        );
        hint
    }

    /// `stem` with the object extension of the family.
    pub fn object_name(&self, stem: &str) -> String {
        let mut name = String::from(stem);
        name.push_str(if self.family == Family::Gnu { ".o" } else { ".obj" });
        name
    }

    /// The command that compiles `job`. The optimisation level, word size,
    /// include directories and defines come before the user's flags, which
    /// may change them; what the code needs to load and run inside another
    /// program comes after them: C++17, exceptions and RTTI only if the code
    /// uses them, position-independent code, and no sanitizer or LTO objects,
    /// which a plain linker and a host without their runtimes cannot use.
    pub fn compile(&self, job: &Job) -> Command {
        let mut command = ManuallyDrop::new(self.command(&self.program));
        let command_ref: &mut Command = &mut command;
        os_args(command_ref, &self.args);
        match self.family {
            Family::Gnu => self.gnu_args(command_ref, job),
            Family::Msvc | Family::ClangCl => self.msvc_args(command_ref, job),
        }
        ManuallyDrop::into_inner(command)
    }

    fn gnu_args(&self, command: &mut Command, job: &Job) {
        args(command, &[if job.level == OptLevel::O1 { "-O1" } else { "-Og" }]);
        if let Some(flag) = gnu_machine_flag(&self.host, &tool_name(self.driver())) {
            args(command, &[flag]);
        }
        if let Some(version) = &self.macos_version {
            arg(command, &joined("-mmacosx-version-min=", OsStr::new(version.as_str())));
        }
        for dir in job.include_dirs {
            arg(command, &joined("-I", dir.as_os_str()));
        }
        for define in job.defines {
            arg(command, &joined("-D", OsStr::new(*define)));
        }
        os_args(command, &self.flags);
        args(command, &["-std=c++17", "-fno-sanitize=all", "-fno-lto"]);
        if !job.exceptions {
            args(command, &["-fno-exceptions", "-fno-rtti"]);
        }
        if !text::contains(&self.host, "-windows") {
            args(command, &["-fPIC"]);
        }
        args(command, &["-c"]);
        arg(command, job.source.as_os_str());
        args(command, &["-o"]);
        arg(command, job.object.as_os_str());
    }

    fn msvc_args(&self, command: &mut Command, job: &Job) {
        let msvc_target = text::ends_with(&self.host, "-msvc");
        let clang = self.family == Family::ClangCl;
        // clang-cl for a target other than Windows' ignores cl's /O
        // and /std: options; clang's own spelling reaches it.
        let clang_spelling = clang && !msvc_target;
        let target = joined("--target=", OsStr::new(self.host.as_str()));
        args(command, &["/nologo"]);
        if clang && msvc_target {
            // clang-cl makes objects for its own default target
            // unless told; the cc crate's choice of options.
            match text::arch(&self.host) {
                "x86_64" => args(command, &["-m64"]),
                "i686" | "i586" => args(command, &["-m32"]),
                _ => arg(command, &target),
            }
        } else if clang {
            arg(command, &target);
        }
        if text::arch(&self.host) == "i586" {
            // No SSE: the i586 targets' processors have none.
            args(command, &["/arch:IA32"]);
        }
        let level = match (job.level, clang_spelling) {
            (OptLevel::O1, false) => "/O1",
            (OptLevel::Og, false) => "/Od",
            (OptLevel::O1, true) => "/clang:-O1",
            (OptLevel::Og, true) => "/clang:-Og",
        };
        args(command, &[level]);
        for dir in job.include_dirs {
            arg(command, &joined("/I", dir.as_os_str()));
        }
        for define in job.defines {
            arg(command, &joined("/D", OsStr::new(*define)));
        }
        for flag in &self.flags {
            // cl.exe cannot turn a sanitizer off, so it is left out.
            if clang || !is_msvc_sanitizer(flag) {
                arg(command, flag);
            }
        }
        args(command, &[if clang_spelling { "/clang:-std=c++17" } else { "/std:c++17" }]);
        args(command, if job.exceptions { &["/EHsc"] } else { &["/EHs-c-", "/GR-"] });
        if msvc_target {
            // No whole-program objects, and the C runtime Rust links:
            // the DLL one unless crt-static.
            let mut features = OsString::from(",");
            if let Some(target_features) = env::var_os("CARGO_CFG_TARGET_FEATURE") {
                features.push(target_features.as_os_str());
            }
            features.push(OsStr::new(","));
            let crt = if text::contains(&features.to_string_lossy(), ",crt-static,") { "/MT" } else { "/MD" };
            args(command, &["/GL-", crt]);
        } else {
            // No Windows runtime library names in the objects.
            args(command, &["/Zl"]);
        }
        if clang {
            args(command, &["-fno-sanitize=all", "-fno-lto"]);
            if !text::contains(&self.host, "-windows") {
                args(command, &["/clang:-fPIC"]);
            }
        }
        args(command, &["/c"]);
        arg(command, &joined("/Fo", job.object.as_os_str()));
        if clang {
            // A Unix path such as /work/a.cpp would read as option /w.
            args(command, &["--"]);
        }
        arg(command, job.source.as_os_str());
    }

    /// The compiler as a message names it: "`g++-99` (from CXX)".
    pub fn shown(&self) -> String {
        let mut shown = String::from("`");
        shown_word(&mut shown, &self.program);
        for arg in &self.args {
            shown.push(' ');
            shown_word(&mut shown, arg);
        }
        shown.push_str("` (");
        shown.push_str(&self.origin);
        shown.push(')');
        shown
    }

    /// Checks that the object at `path` is machine code for the host, where
    /// the code will run: a compiler for another machine (a cross compiler
    /// in `CXX`, or a target flag in `CXXFLAGS`) would otherwise end in
    /// linker errors far from the cause.
    pub fn check_object(&self, path: &Path) -> Result<()> {
        let (found, expected) = match object::mismatch(path, &self.host) {
            Some(mismatch) => mismatch,
            None => return Ok(()),
        };
        let mut message = String::from("the C++ compiler ");
        let parts: [&str; 11] = [
            &self.shown(),
            " makes ",
            &found,
            ", but this code runs on the build machine, ",
            &self.host,
            " (",
            &expected,
            "). A proc-macro is always built for the machine that runs cargo, also when cross-compiling: \
             name a C++ compiler for ",
            &self.host,
            " in HOST_CXX or CXX_",
            &text::underscored(&self.host),
        ];
        for part in &parts {
            message.push_str(part);
        }
        match &self.flags_from {
            Some(name) => {
                message.push_str(", or take what chooses another machine out of the flags in ");
                message.push_str(name);
                message.push_str(" (`");
                message.push_str(&shown_words(&self.flags));
                message.push_str("`); HOST_CXXFLAGS, even empty, replaces CXXFLAGS for the build machine.");
            }
            None => message.push('.'),
        }
        Err(Error::new(message))
    }
}

/// Adds `word` to `command`'s arguments. Every argument goes through here,
/// so that the script compiles `Command::arg` for one type only.
pub fn arg(command: &mut Command, word: &OsStr) {
    command.arg(word);
}

/// Adds each of `words`.
pub fn args(command: &mut Command, words: &[&str]) {
    for word in words {
        arg(command, OsStr::new(*word));
    }
}

/// Adds each of `words`.
pub fn os_args(command: &mut Command, words: &[OsString]) {
    for word in words {
        arg(command, word);
    }
}

/// `flag` and `value` as one word. (Every `OsString::push` of the build
/// scripts takes a `&OsStr`: each argument type is another generic.)
fn joined(flag: &str, value: &OsStr) -> OsString {
    let mut out = OsString::from(flag);
    out.push(value);
    out
}

/// A command line for messages: its words as they are, a word with white
/// space or quotes quoted (and without the environment that `Command`'s
/// `Debug` would show).
pub fn display_command(command: &Command) -> String {
    let mut shown = String::new();
    shown_word(&mut shown, command.get_program());
    for arg in command.get_args() {
        shown.push(' ');
        shown_word(&mut shown, arg);
    }
    shown
}

/// `words` as a message shows them.
fn shown_words(words: &[OsString]) -> String {
    let mut shown = String::new();
    for word in words {
        if !shown.is_empty() {
            shown.push(' ');
        }
        shown_word(&mut shown, word);
    }
    shown
}

fn shown_word(shown: &mut String, word: &OsStr) {
    let text = word.to_string_lossy();
    let mut plain = !text.is_empty();
    for &byte in text.as_bytes() {
        plain &= !byte.is_ascii_whitespace() && byte != b'"' && byte != b'\'';
    }
    if plain {
        shown.push_str(&text);
    } else {
        error::push_display(shown, &format_args!("{:?}", text));
    }
}
