//! Builds the C++ core into the proc-macro.
//!
//! 1. Asks the compiler that cargo uses for `-vV` and writes its answer as a
//!    C++ string literal into `$OUT_DIR/toolgate_rustc_version.inc`; the core
//!    reads it at compile time into the version record every selector is
//!    decided against, and refuses to compile a text it cannot read.
//! 2. Compiles `core/src/*.cpp` with the C++ compiler (`CXX`, else `c++`, with
//!    `CXXFLAGS`) and archives the objects into `libtoolgate_core.a`, linked
//!    into the proc-macro with the C++ runtime.
//!
//! Every user compiles this script once per clean build, unoptimised, so it
//! is kept plain: loops over slices, child processes instead of threads, and
//! few generic helpers, each of which costs compile time.

use std::env;
use std::ffi::{OsStr, OsString};
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{self, Child, Command, Stdio};

/// Optimisation levels of the core, by source file. The files every
/// invocation runs (the host wrappers they inline, the token cursor, the
/// selector parser and the expansions) are built at -O1: at -O0 they cost up
/// to 25,000 more instructions per invocation, and -O2 is no faster. The
/// rest runs on errors or for rarer forms only and is built at -Og, which
/// compiles in half the time of -O1. `CXXFLAGS` come later on the command
/// line and win.
const HOT_LEVEL: &str = "-O1";
const COLD_LEVEL: &str = "-Og";
const HOT_SOURCES: &[&str] = &[
    "bound.cpp",
    "entry.cpp",
    "iter.cpp",
    "release.cpp",
    "token.cpp",
];

fn main() {
    for var in ["RUSTC", "RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER", "CXX", "CXXFLAGS", "AR"] {
        println!("cargo:rerun-if-env-changed={}", var);
    }
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=core/src");
    println!("cargo:rerun-if-changed=core/include");

    let manifest_dir = match env::var_os("CARGO_MANIFEST_DIR") {
        Some(dir) => PathBuf::from(dir),
        None => fail("toolgate: cargo did not set CARGO_MANIFEST_DIR"),
    };
    let out_dir = match env::var_os("OUT_DIR") {
        Some(dir) => PathBuf::from(dir),
        None => fail("toolgate: cargo did not set OUT_DIR"),
    };

    let version = query_rustc_version();
    write_or_exit(&out_dir.join("toolgate_rustc_version.inc"), &cpp_raw_string(&version.text));

    let sources = core_sources(&manifest_dir.join("core").join("src"));
    let objects = compile_core(&manifest_dir, &out_dir, &sources, &version);
    archive(&out_dir, &objects);

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=toolgate_core");
    // The core allocates with operator new and catches allocation failures.
    println!("cargo:rustc-link-lib=dylib={}", cpp_runtime());
}

/// Stops the build with `message` on standard error, which cargo shows.
fn fail(message: &str) -> ! {
    eprintln!("error: {}", message.trim_end());
    process::exit(1);
}

fn write_or_exit(path: &Path, contents: &str) {
    if let Err(err) = fs::write(path, contents) {
        fail(&format!("toolgate: cannot write {}: {}", path.display(), err));
    }
}

/// A command line as a shell would show it, for messages.
fn display_command(program: &OsStr, args: &[OsString]) -> String {
    let mut out = String::new();
    push_word(&mut out, program);
    for arg in args {
        out.push(' ');
        push_word(&mut out, arg);
    }
    out
}

fn push_word(out: &mut String, word: &OsStr) {
    let word = word.to_string_lossy();
    let mut plain = !word.is_empty();
    for c in word.chars() {
        if c.is_whitespace() || "'\"\\$`".contains(c) {
            plain = false;
        }
    }
    if plain {
        out.push_str(&word);
    } else {
        out.push('\'');
        out.push_str(&word.replace('\'', r"'\''"));
        out.push('\'');
    }
}

/// What the compiler printed for `-vV`, and the command that asked it.
struct RustcVersion {
    command: String,
    text: String,
}

/// Runs `[RUSTC_WRAPPER] [RUSTC_WORKSPACE_WRAPPER] RUSTC -vV`, the way cargo
/// runs the compiler for this crate.
fn query_rustc_version() -> RustcVersion {
    let mut words: Vec<OsString> = Vec::new();
    for var in ["RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER"] {
        if let Some(wrapper) = env::var_os(var) {
            if !wrapper.is_empty() {
                words.push(wrapper);
            }
        }
    }
    words.push(env::var_os("RUSTC").unwrap_or_else(|| OsString::from("rustc")));
    words.push(OsString::from("-vV"));
    let program = words.remove(0);
    let command = display_command(&program, &words);

    let output = match Command::new(&program).args(&words).output() {
        Ok(output) => output,
        Err(err) => fail(&format!("toolgate: cannot run `{}` to learn the Rust compiler's version: {}", command, err)),
    };
    let printed = format!(
        "{}{}",
        String::from_utf8_lossy(&output.stdout),
        String::from_utf8_lossy(&output.stderr)
    );
    if !output.status.success() {
        fail(&format!(
            "toolgate: `{}` failed ({}) while asking the Rust compiler for its version; it printed:\n{}",
            command, output.status, printed
        ));
    }
    match String::from_utf8(output.stdout) {
        Ok(text) if !text.contains('\0') => RustcVersion { command, text },
        _ => fail(&format!(
            "toolgate: `{}` printed a version text that is not UTF-8 text:\n{}",
            command, printed
        )),
    }
}

/// `text` as one C++ raw string literal, with a delimiter that `text` does
/// not contain.
fn cpp_raw_string(text: &str) -> String {
    let mut delimiter = String::from("tg");
    let mut n = 0;
    while text.contains(&format!("){}\"", delimiter)) {
        n += 1;
        delimiter = format!("tg{}", n);
    }
    format!("R\"{d}({t}){d}\"\n", d = delimiter, t = text)
}

/// One source of the core, with its size as an estimate of its cost.
struct Source {
    path: PathBuf,
    name: String,
    size: u64,
}

/// The core's translation units, in a stable order.
fn core_sources(dir: &Path) -> Vec<Source> {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(err) => fail(&format!("toolgate: cannot read {}: {}", dir.display(), err)),
    };
    let mut names: Vec<String> = Vec::new();
    for entry in entries.flatten() {
        if let Ok(name) = entry.file_name().into_string() {
            if name.ends_with(".cpp") {
                names.push(name);
            }
        }
    }
    if names.is_empty() {
        fail(&format!("toolgate: no C++ sources in {}", dir.display()));
    }
    // By hand: the standard sorts cost more to compile than this script's
    // other code together.
    for i in 1..names.len() {
        let mut j = i;
        while j > 0 && names[j] < names[j - 1] {
            names.swap(j, j - 1);
            j -= 1;
        }
    }
    let mut sources = Vec::new();
    for name in names {
        let path = dir.join(&name);
        let size = fs::metadata(&path).map(|m| m.len()).unwrap_or(0);
        sources.push(Source { path, name, size });
    }
    sources
}

/// The C++ compiler: `CXX` (a program, possibly followed by arguments, as in
/// `ccache g++`), else `c++`.
fn cxx() -> (OsString, Vec<OsString>) {
    let mut words: Vec<OsString> = Vec::new();
    if let Ok(cxx) = env::var("CXX") {
        for word in cxx.split_whitespace() {
            words.push(OsString::from(word));
        }
    }
    if words.is_empty() {
        return (OsString::from("c++"), words);
    }
    let program = words.remove(0);
    (program, words)
}

/// A translation unit: one or more sources compiled at one level.
struct Unit {
    level: &'static str,
    size: u64,
    sources: Vec<usize>,
}

/// Groups the sources into translation units of about equal cost, at most
/// `jobs` of them when that many compilers may run at once and at least one
/// per optimisation level. A unit of more than one source is compiled as one
/// file that includes them all: the per-unit cost of starting the compiler
/// and reading the shared headers outweighs the sources themselves, so one
/// unit per job builds fastest. Optimising doubles a file's cost, which the
/// estimate counts.
fn plan_units(sources: &[Source], jobs: usize) -> Vec<Unit> {
    let mut hot = Unit { level: HOT_LEVEL, size: 0, sources: Vec::new() };
    let mut cold = Unit { level: COLD_LEVEL, size: 0, sources: Vec::new() };
    for (index, source) in sources.iter().enumerate() {
        if HOT_SOURCES.contains(&source.name.as_str()) {
            hot.size += 2 * source.size;
            hot.sources.push(index);
        } else {
            cold.size += source.size;
            cold.sources.push(index);
        }
    }
    let jobs = jobs.max(1) as u64;
    let total = (hot.size + cold.size).max(1);
    let mut units = Vec::new();
    for unit in [hot, cold] {
        if !unit.sources.is_empty() {
            // This level's share of the jobs, by its share of the cost.
            let share = ((jobs * unit.size + total / 2) / total).clamp(1, jobs);
            split(unit, share as usize, sources, &mut units);
        }
    }
    units
}

/// Splits `unit` into `count` units, each next-largest source going to the
/// unit with the least cost so far.
fn split(unit: Unit, count: usize, sources: &[Source], out: &mut Vec<Unit>) {
    let count = count.min(unit.sources.len());
    let first = out.len();
    for _ in 0..count {
        out.push(Unit { level: unit.level, size: 0, sources: Vec::new() });
    }
    // Largest first (a stable insertion sort by decreasing size).
    let mut order = unit.sources;
    for i in 1..order.len() {
        let mut j = i;
        while j > 0 && sources[order[j]].size > sources[order[j - 1]].size {
            order.swap(j, j - 1);
            j -= 1;
        }
    }
    for &index in &order {
        let mut smallest = first;
        for candidate in first..out.len() {
            if out[candidate].size < out[smallest].size {
                smallest = candidate;
            }
        }
        out[smallest].size += sources[index].size;
        out[smallest].sources.push(index);
    }
}

/// The file the compiler reads for `unit`: the source itself, or a file
/// that includes each of its sources.
fn unit_file(out_dir: &Path, number: usize, unit: &Unit, sources: &[Source]) -> PathBuf {
    if unit.sources.len() == 1 {
        return sources[unit.sources[0]].path.clone();
    }
    let mut text = String::new();
    for &index in &unit.sources {
        text.push_str("#include \"");
        text.push_str(&sources[index].path.display().to_string());
        text.push_str("\"\n");
    }
    let file = out_dir.join(format!("toolgate_unit{}.cpp", number));
    write_or_exit(&file, &text);
    file
}

/// Compiles the core, one compiler process per unit, all at once; returns
/// the object files.
fn compile_core(manifest_dir: &Path, out_dir: &Path, sources: &[Source], version: &RustcVersion) -> Vec<PathBuf> {
    let jobs = env::var("NUM_JOBS").ok().and_then(|n| n.parse().ok()).unwrap_or(1);
    let (program, cxx_args) = cxx();
    let user_flags = env::var("CXXFLAGS").unwrap_or_default();
    let include_dirs = [manifest_dir.join("core").join("include"), manifest_dir.join("core").join("src"), out_dir.to_path_buf()];

    let mut commands: Vec<Vec<OsString>> = Vec::new();
    let mut objects: Vec<PathBuf> = Vec::new();
    for (number, unit) in plan_units(sources, jobs).iter().enumerate() {
        let object = out_dir.join(format!("toolgate_core{}.o", number));
        let mut args = cxx_args.clone();
        for flag in ["-std=c++17", unit.level, "-fPIC", "-DTOOLGATE_RUSTC_VERSION_FILE"] {
            args.push(OsString::from(flag));
        }
        if env::var_os("CARGO_FEATURE_CLIPPY_MSRV").is_some() {
            args.push(OsString::from("-DTOOLGATE_CLIPPY_MSRV=1"));
        }
        for dir in &include_dirs {
            let mut flag = OsString::from("-I");
            flag.push(dir);
            args.push(flag);
        }
        for flag in user_flags.split_whitespace() {
            args.push(OsString::from(flag));
        }
        args.push(OsString::from("-c"));
        args.push(unit_file(out_dir, number, unit, sources).into_os_string());
        args.push(OsString::from("-o"));
        args.push(object.clone().into_os_string());
        commands.push(args);
        objects.push(object);
    }

    // Start every compiler, then collect them in order.
    let mut children: Vec<Child> = Vec::new();
    for args in &commands {
        let started = Command::new(&program).args(args).stdout(Stdio::piped()).stderr(Stdio::piped()).spawn();
        match started {
            Ok(child) => children.push(child),
            Err(err) if err.kind() == std::io::ErrorKind::NotFound => fail(&format!(
                "toolgate: no C++ compiler: cannot run `{}` ({}). Install a C++17 compiler (g++ or clang++), \
                 or name one in the CXX environment variable.",
                program.to_string_lossy(),
                err
            )),
            Err(err) => fail(&format!("toolgate: cannot run the C++ compiler `{}`: {}", display_command(&program, args), err)),
        }
    }
    let mut report = String::new();
    for (child, args) in children.into_iter().zip(&commands) {
        let command = display_command(&program, args);
        match child.wait_with_output() {
            Err(err) => fail(&format!("toolgate: cannot run the C++ compiler `{}`: {}", command, err)),
            Ok(output) if !output.status.success() => {
                report.push_str(&format!(
                    "\n`{}` failed ({}):\n{}{}",
                    command,
                    output.status,
                    String::from_utf8_lossy(&output.stdout),
                    String::from_utf8_lossy(&output.stderr)
                ));
            }
            Ok(_) => {}
        }
    }
    if !report.is_empty() {
        let cause = if report.contains("toolgate_rustc_version.inc") {
            "toolgate cannot read the Rust compiler's version"
        } else {
            "toolgate's C++ core failed to compile"
        };
        fail(&format!(
            "{}.\nThe version text came from `{}`, which printed:\n{}\nThe C++ compiler said:{}",
            cause, version.command, version.text, report
        ));
    }
    objects
}

/// Archives the objects into `$OUT_DIR/libtoolgate_core.a` with `AR`, else `ar`.
fn archive(out_dir: &Path, objects: &[PathBuf]) {
    let library = out_dir.join("libtoolgate_core.a");
    // `ar` adds to an existing archive; start afresh so no stale object stays.
    let _ = fs::remove_file(&library);
    let program = match env::var_os("AR") {
        Some(ar) if !ar.is_empty() => ar,
        _ => OsString::from("ar"),
    };
    let mut args = vec![OsString::from("crs"), library.into_os_string()];
    for object in objects {
        args.push(object.clone().into_os_string());
    }
    let command = display_command(&program, &args);
    match Command::new(&program).args(&args).output() {
        Ok(output) if output.status.success() => {}
        Ok(output) => fail(&format!(
            "toolgate: `{}` failed ({}):\n{}{}",
            command,
            output.status,
            String::from_utf8_lossy(&output.stdout),
            String::from_utf8_lossy(&output.stderr)
        )),
        Err(err) => fail(&format!("toolgate: cannot run the archiver `{}`: {}", command, err)),
    }
}

/// The C++ runtime library of the platform's default C++ compiler.
fn cpp_runtime() -> &'static str {
    match env::var("CARGO_CFG_TARGET_OS").as_deref() {
        Ok("macos") | Ok("ios") | Ok("freebsd") | Ok("openbsd") => "c++",
        _ => "stdc++",
    }
}
