//! The C++ compiler for code that runs on the build machine (a host build:
//! a proc-macro, or a tool a build script makes), chosen the way users of
//! C/C++-backed crates already configure it, and its command lines.
//!
//! Nothing here knows what is being built, so any build script can use it
//! with `#[path = "../buildscript/compiler.rs"] mod compiler;`:
//!
//! - `Compiler::from_env()` picks the compiler and the user's flags;
//!   `Compiler::compile(&Job)` makes one compile command,
//!   `Compiler::object_name(stem)` names its object.
//! - `host_var(NAME)` reads a variable with the host-build precedence and
//!   declares it to cargo; `var(NAME)` reads one plain variable likewise.
//! - `check_object(&compiler, path)` stops a compiler that makes objects for
//!   another machine with a message naming the variable to set.
//! - `runtime_library(&compiler, target)` names the C++ runtime library to
//!   link for code that needs one.
//! - `display_command(&command)` shows a command line in a message.
//!
//! Failures are returned as messages; the build script decides how to stop.

use std::env;
use std::ffi::{OsStr, OsString};
use std::fs::File;
use std::io::Read;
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

/// How much the optimiser does for one translation unit.
#[derive(Clone, Copy, PartialEq, Eq)]
pub enum Level {
    /// Code that runs rarely: compiled quickly, debuggable.
    Quick,
    /// Code that runs often.
    Fast,
}

/// One translation unit to compile.
pub struct Job<'a> {
    pub source: &'a Path,
    pub object: &'a Path,
    pub level: Level,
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
    /// The user's flags (`CXXFLAGS` and its host-specific forms).
    pub flags: Vec<OsString>,
    /// The variable that named the compiler, or `None` for the default.
    pub chosen_by: Option<String>,
    /// The host triple: the compiled code runs here.
    pub host: String,
    /// On macOS, the oldest release the objects may run on.
    pub macos_version: Option<String>,
}

/// Wrappers that take the compiler as their first argument.
const WRAPPERS: &[&str] = &["ccache", "sccache", "distcc", "icecc", "buildcache", "cachepot"];

/// Reads `name` from the environment and tells cargo to rerun the build
/// script when it changes. An empty value counts as unset.
pub fn var(name: &str) -> Option<OsString> {
    println!("cargo:rerun-if-env-changed={}", name);
    match env::var_os(name) {
        Some(value) if !value.is_empty() => Some(value),
        _ => None,
    }
}

/// The host triple cargo builds for (`HOST`; a host build's `TARGET` is the
/// same).
pub fn host_triple() -> String {
    env::var("HOST").unwrap_or_default()
}

/// `name` for a host build, with the precedence of the `cc` crate:
/// `NAME_<host>`, `NAME_<host with underscores>`, `HOST_NAME`, `NAME`.
/// Returns the value and the variable that held it.
/// Where `needle` first occurs in `text`. A plain scan: the standard
/// library's substring search would be a tenth of this build script's code,
/// compiled in every clean build, for texts of a few dozen bytes.
pub fn find(text: &str, needle: &str) -> Option<usize> {
    let (text, needle) = (text.as_bytes(), needle.as_bytes());
    let mut at = 0;
    while at + needle.len() <= text.len() {
        if &text[at..at + needle.len()] == needle {
            return Some(at);
        }
        at += 1;
    }
    None
}

/// Whether `needle` occurs in `text` (see `find`).
pub fn contains(text: &str, needle: &str) -> bool {
    find(text, needle).is_some()
}

/// `triple` with `_` for every `-`, as in `CXX_x86_64_unknown_linux_gnu`.
pub fn underscored(triple: &str) -> String {
    let mut name = String::with_capacity(triple.len());
    for c in triple.chars() {
        name.push(if c == '-' { '_' } else { c });
    }
    name
}

pub fn host_var(name: &str) -> Option<(OsString, String)> {
    let host = host_triple();
    let names = [
        format!("{}_{}", name, host),
        format!("{}_{}", name, underscored(&host)),
        format!("HOST_{}", name),
        String::from(name),
    ];
    for candidate in names {
        if let Some(value) = var(&candidate) {
            return Some((value, candidate));
        }
    }
    None
}

/// A variable's words: a value that is as a whole an existing file is one
/// word (a path with spaces), anything else splits at white space.
pub fn words(value: &OsStr) -> Vec<OsString> {
    if Path::new(value).is_file() {
        return vec![value.to_os_string()];
    }
    split(&value.to_string_lossy())
}

/// `text` split at white space.
fn split(text: &str) -> Vec<OsString> {
    let mut out = Vec::new();
    for word in text.split_whitespace() {
        out.push(OsString::from(word));
    }
    out
}

/// The file name of `word` without directory, extension or version suffix
/// (`/usr/bin/clang-cl-14` and `CL.EXE` give `clang-cl` and `cl`).
pub fn tool_name(word: &OsStr) -> String {
    let stem = Path::new(word).file_stem().unwrap_or(word).to_string_lossy().to_ascii_lowercase();
    let mut end = stem.len();
    while end > 0 && (stem.as_bytes()[end - 1].is_ascii_digit() || stem.as_bytes()[end - 1] == b'.') {
        end -= 1;
    }
    let trimmed = &stem[..end];
    trimmed.strip_suffix('-').unwrap_or(trimmed).to_string()
}

fn family_of(name: &str) -> Family {
    if name == "cl" {
        Family::Msvc
    } else if name.ends_with("clang-cl") {
        Family::ClangCl
    } else {
        Family::Gnu
    }
}

impl Compiler {
    /// The compiler in `CXX` (with the host-build precedence), else `cl.exe`
    /// for an MSVC host and `c++` elsewhere, and the flags in `CXXFLAGS`.
    /// The family is told by the compiler's name, behind any wrapper.
    pub fn from_env() -> Compiler {
        let host = host_triple();
        let (mut words, chosen_by) = match host_var("CXX") {
            Some((value, name)) => (words(&value), Some(name)),
            None => (Vec::new(), None),
        };
        if words.is_empty() {
            words.push(OsString::from(if host.ends_with("-msvc") { "cl.exe" } else { "c++" }));
        }
        let mut family = Family::Gnu;
        for word in &words {
            let name = tool_name(word);
            if !WRAPPERS.contains(&name.as_str()) {
                family = family_of(&name);
                break;
            }
        }
        let flags = match host_var("CXXFLAGS") {
            Some((value, _)) => split(&value.to_string_lossy()),
            None => Vec::new(),
        };
        // On macOS the release rustc links the proc-macro for, as the cc
        // crate does: MACOSX_DEPLOYMENT_TARGET, else rustc's default.
        let mut macos_version = None;
        if contains(&host, "-apple-darwin") {
            macos_version = Some(match var("MACOSX_DEPLOYMENT_TARGET") {
                Some(version) => version.to_string_lossy().into_owned(),
                None => String::from(if host.starts_with("aarch64") { "11.0" } else { "10.12" }),
            });
        }
        let program = words.remove(0);
        Compiler { program, args: words, family, flags, chosen_by, host, macos_version }
    }

    /// The variables to name in a message about the compiler: those that
    /// choose the host's compiler over a plain `CXX`.
    pub fn variable_hint(&self) -> String {
        format!("HOST_CXX or CXX_{}", underscored(&self.host))
    }

    /// `stem` with the object extension of the family.
    pub fn object_name(&self, stem: &str) -> String {
        match self.family {
            Family::Gnu => format!("{}.o", stem),
            Family::Msvc | Family::ClangCl => format!("{}.obj", stem),
        }
    }

    /// The command that compiles `job`. The optimisation level, include
    /// directories and defines come before the user's flags, which may
    /// change them; what the code needs to load and run inside another
    /// program comes after them: C++17, exceptions and RTTI only if the code
    /// uses them, position-independent code, and no sanitizer or LTO objects,
    /// which a plain linker and a host without their runtimes cannot use.
    pub fn compile(&self, job: &Job) -> Command {
        let mut command = Command::new(&self.program);
        command.args(&self.args);
        let windows = contains(&self.host, "-windows");
        match self.family {
            Family::Gnu => {
                command.arg(if job.level == Level::Fast { "-O1" } else { "-Og" });
                if let Some(version) = &self.macos_version {
                    command.arg(format!("-mmacosx-version-min={}", version));
                }
                for dir in job.include_dirs {
                    command.arg(joined("-I", dir.as_os_str()));
                }
                for define in job.defines {
                    command.arg(format!("-D{}", define));
                }
                command.args(&self.flags);
                args(&mut command, &["-std=c++17", "-fno-sanitize=all", "-fno-lto"]);
                if !job.exceptions {
                    args(&mut command, &["-fno-exceptions", "-fno-rtti"]);
                }
                if !windows {
                    command.arg("-fPIC");
                }
                command.arg("-c").arg(job.source).arg("-o").arg(job.object);
            }
            Family::Msvc | Family::ClangCl => {
                let msvc_target = self.host.ends_with("-msvc");
                // clang-cl for a target other than Windows' ignores cl's /O
                // and /std: options; clang's own spelling reaches it.
                let clang_spelling = self.family == Family::ClangCl && !msvc_target;
                command.arg("/nologo");
                if clang_spelling {
                    // clang-cl makes Windows objects unless told the target.
                    command.arg(format!("--target={}", self.host));
                }
                command.arg(match (job.level, clang_spelling) {
                    (Level::Fast, false) => "/O1",
                    (Level::Quick, false) => "/Od",
                    (Level::Fast, true) => "/clang:-O1",
                    (Level::Quick, true) => "/clang:-Og",
                });
                for dir in job.include_dirs {
                    command.arg(joined("/I", dir.as_os_str()));
                }
                for define in job.defines {
                    command.arg(format!("/D{}", define));
                }
                command.args(&self.flags);
                command.arg(if clang_spelling { "/clang:-std=c++17" } else { "/std:c++17" });
                args(&mut command, if job.exceptions { &["/EHsc"] } else { &["/EHs-c-", "/GR-"] });
                if msvc_target {
                    // No whole-program objects, and the C runtime Rust links:
                    // the DLL one unless crt-static.
                    let features = env::var("CARGO_CFG_TARGET_FEATURE").unwrap_or_default();
                    let crt =
                        if contains(&(",".to_string() + &features + ","), ",crt-static,") { "/MT" } else { "/MD" };
                    args(&mut command, &["/GL-", crt]);
                } else {
                    // No Windows runtime library names in the objects.
                    command.arg("/Zl");
                }
                if self.family == Family::ClangCl {
                    args(&mut command, &["-fno-sanitize=all", "-fno-lto"]);
                    if !windows {
                        command.arg("/clang:-fPIC");
                    }
                }
                command.arg("/c").arg(joined("/Fo", job.object.as_os_str()));
                if self.family == Family::ClangCl {
                    // A Unix path such as /work/a.cpp would read as option /w.
                    command.arg("--");
                }
                command.arg(job.source);
            }
        }
        command
    }
}

fn args(command: &mut Command, words: &[&str]) {
    for word in words {
        command.arg(word);
    }
}

fn joined(flag: &str, value: &OsStr) -> OsString {
    let mut out = OsString::from(flag);
    out.push(value);
    out
}

/// The object file formats, and each machine's number in them (0: none).
#[derive(Clone, Copy, PartialEq, Eq)]
enum Format {
    Elf,
    Coff,
    MachO,
}

/// (architecture as the triple starts, name, ELF e_machine, COFF Machine,
/// Mach-O cputype)
const MACHINES: &[(&str, &str, u32, u32, u32)] = &[
    ("x86_64", "x86-64", 62, 0x8664, 0x0100_0007),
    ("i686", "x86", 3, 0x14c, 7),
    ("i586", "x86", 3, 0x14c, 7),
    ("i386", "x86", 3, 0x14c, 7),
    ("aarch64", "AArch64", 183, 0xaa64, 0x0100_000c),
    ("arm64", "AArch64", 183, 0xaa64, 0x0100_000c),
    ("arm", "32-bit Arm", 40, 0x1c4, 12),
    ("thumb", "32-bit Arm", 40, 0x1c4, 12),
    ("riscv64", "RISC-V", 243, 0x5064, 0),
    ("powerpc64", "64-bit PowerPC", 21, 0, 0x0100_0012),
    ("s390x", "s390x", 22, 0, 0),
    ("loongarch64", "LoongArch", 258, 0x6264, 0),
];

fn format_name(format: Format) -> &'static str {
    match format {
        Format::Elf => "ELF",
        Format::Coff => "COFF (Windows)",
        Format::MachO => "Mach-O (Apple)",
    }
}

/// The format and machine number of an object file's header.
fn object_machine(header: &[u8]) -> Option<(Format, u32)> {
    if header.starts_with(b"\x7fELF") {
        let machine = header.get(18..20)?;
        let value = if header.get(5) == Some(&2) {
            u32::from(machine[0]) << 8 | u32::from(machine[1])
        } else {
            u32::from(machine[0]) | u32::from(machine[1]) << 8
        };
        return Some((Format::Elf, value));
    }
    if header.starts_with(&[0xcf, 0xfa, 0xed, 0xfe]) || header.starts_with(&[0xce, 0xfa, 0xed, 0xfe]) {
        return Some((Format::MachO, le(header, 4, 4)?));
    }
    if header.starts_with(&[0, 0, 0xff, 0xff]) {
        // An "anonymous" COFF object (/bigobj, /GL): the machine follows
        // the version.
        return Some((Format::Coff, le(header, 6, 2)?));
    }
    let machine = le(header, 0, 2)?;
    if machine != 0 && machine_named(Format::Coff, machine).is_some() {
        return Some((Format::Coff, machine));
    }
    None
}

/// The little-endian number of `size` bytes at `at`.
fn le(header: &[u8], at: usize, size: usize) -> Option<u32> {
    let bytes = header.get(at..at + size)?;
    let mut value = 0;
    for (shift, byte) in bytes.iter().enumerate() {
        value |= u32::from(*byte) << (8 * shift);
    }
    Some(value)
}

fn machine_number(machine: &(&str, &str, u32, u32, u32), format: Format) -> u32 {
    match format {
        Format::Elf => machine.2,
        Format::Coff => machine.3,
        Format::MachO => machine.4,
    }
}

/// The name of machine `number` in `format`.
fn machine_named(format: Format, number: u32) -> Option<&'static str> {
    for machine in MACHINES {
        if machine_number(machine, format) == number {
            return Some(machine.1);
        }
    }
    None
}

/// Checks that the object at `path` is machine code for the host, where the
/// code will run: a compiler for another machine (a cross compiler in `CXX`)
/// would otherwise end in linker errors far from the cause.
pub fn check_object(compiler: &Compiler, path: &Path) -> Result<(), String> {
    let mut header = [0u8; 20];
    let mut read = 0;
    if let Ok(mut file) = File::open(path) {
        while read < header.len() {
            match file.read(&mut header[read..]) {
                Ok(0) | Err(_) => break,
                Ok(n) => read += n,
            }
        }
    }
    let host = &compiler.host;
    let arch = match find(host, "-") {
        Some(at) => &host[..at],
        None => host,
    };
    let mut expected = None;
    for machine in MACHINES {
        if arch.starts_with(machine.0) {
            expected = Some(machine);
            break;
        }
    }
    let expected = match expected {
        Some(machine) => machine,
        None => return Ok(()), // a machine not listed: the linker will tell
    };
    let format = if contains(host, "-apple-") {
        Format::MachO
    } else if contains(host, "-windows") || contains(host, "-uefi") {
        Format::Coff
    } else {
        Format::Elf
    };
    let number = machine_number(expected, format);
    let found = object_machine(&header[..read]);
    // A universal Mach-O object (several -arch flags): the linker takes the
    // host's slice, and says so if there is none.
    if found == Some((format, number)) || format == Format::MachO && header.starts_with(&[0xca, 0xfe, 0xba, 0xbe]) {
        return Ok(());
    }
    let what = match found {
        Some((found_format, found_number)) => match machine_named(found_format, found_number) {
            Some(name) => format!("{} objects for {}", format_name(found_format), name),
            None => format!("{} objects for machine number {:#x}", format_name(found_format), found_number),
        },
        None => String::from("files that are not machine code (LLVM bitcode or an unknown format)"),
    };
    let chosen = match &compiler.chosen_by {
        Some(name) => format!("named by {}", name),
        None => String::from("the default"),
    };
    Err(format!(
        "the C++ compiler `{}` ({}) makes {}, but this code runs on the build machine, {} ({} objects for {}). \
         A proc-macro is always built for the machine that runs cargo, also when cross-compiling: \
         name a C++ compiler for {} in {}.",
        display_command(Command::new(&compiler.program).args(&compiler.args)),
        chosen,
        what,
        host,
        format_name(format),
        expected.1,
        host,
        compiler.variable_hint()
    ))
}

/// The C++ runtime library that code built by `compiler` for `target` links
/// when it needs one, or `None` where the objects name their own (MSVC).
/// toolgate's core needs none; the command-line tool's build uses this.
#[allow(dead_code)]
pub fn runtime_library(compiler: &Compiler, target: &str) -> Option<&'static str> {
    if target.ends_with("-msvc") {
        return None;
    }
    let mut libcxx = false;
    for arg in compiler.args.iter().chain(&compiler.flags) {
        libcxx |= arg == "-stdlib=libc++";
    }
    if contains(target, "android") {
        Some("c++_shared")
    } else if libcxx || contains(target, "-apple-") || contains(target, "freebsd") || contains(target, "openbsd") {
        Some("c++")
    } else {
        Some("stdc++")
    }
}

/// A command line for messages: each word quoted, as `Command`'s `Debug`
/// shows it (already compiled into the standard library, which keeps this
/// script quick to compile).
pub fn display_command(command: &Command) -> String {
    format!("{:?}", command)
}
