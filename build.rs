//! Builds the C++ core into the proc-macro.
//!
//! 1. Asks the compiler that cargo uses for `-vV` and writes its answer as a
//!    C++ string literal into `$OUT_DIR/toolgate_rustc_version.inc`; the core
//!    reads it at compile time into the version record every selector is
//!    decided against, and refuses to compile a text it cannot read.
//! 2. Compiles `core/src/*.cpp` with the C++ compiler (`CXX`, else `c++`, with
//!    `CXXFLAGS`) and archives the objects into `libtoolgate_core.a`, linked
//!    into the proc-macro with the C++ runtime.

use std::env;
use std::ffi::{OsStr, OsString};
use std::fmt::Write as _;
use std::fs;
use std::io;
use std::path::{Path, PathBuf};
use std::process::{self, Command, Output};
use std::thread;

/// The optimisation level of the core. Measured on 20,000 invocations, the
/// macros expand about 30% faster at -O1 than at -O0 and no faster at -O2,
/// while -O2 costs the most to compile (one unit: 0.7 s at -O0, 1.4 s at
/// -O1, 2.5 s at -O2). `CXXFLAGS` come later on the command line and win.
const OPT_LEVEL: &str = "-O1";

fn main() {
    for var in ["RUSTC", "RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER", "CXX", "CXXFLAGS", "AR"] {
        println!("cargo:rerun-if-env-changed={}", var);
    }
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=core/src");
    println!("cargo:rerun-if-changed=core/include");

    let manifest_dir = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("cargo sets CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));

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
    for word in std::iter::once(program).chain(args.iter().map(OsString::as_os_str)) {
        let word = word.to_string_lossy();
        if !out.is_empty() {
            out.push(' ');
        }
        if word.is_empty() || word.contains(|c: char| c.is_whitespace() || "'\"\\$`".contains(c)) {
            let _ = write!(out, "'{}'", word.replace('\'', r"'\''"));
        } else {
            out.push_str(&word);
        }
    }
    out
}

/// What the compiler printed for `-vV`, and the command that asked it.
struct RustcVersion {
    command: String,
    text: String,
}

/// Runs `[RUSTC_WRAPPER] [RUSTC_WORKSPACE_WRAPPER] RUSTC -vV`, the way cargo
/// runs the compiler for this crate.
fn query_rustc_version() -> RustcVersion {
    let mut words: Vec<OsString> = ["RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER"]
        .iter()
        .filter_map(env::var_os)
        .filter(|wrapper| !wrapper.is_empty())
        .collect();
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

/// The core's translation units, in a stable order.
fn core_sources(dir: &Path) -> Vec<PathBuf> {
    let entries = fs::read_dir(dir).unwrap_or_else(|err| fail(&format!("toolgate: cannot read {}: {}", dir.display(), err)));
    let mut sources: Vec<PathBuf> = entries
        .filter_map(|entry| entry.ok().map(|entry| entry.path()))
        .filter(|path| path.extension() == Some(OsStr::new("cpp")))
        .collect();
    sources.sort();
    if sources.is_empty() {
        fail(&format!("toolgate: no C++ sources in {}", dir.display()));
    }
    sources
}

/// The C++ compiler: `CXX` (a program, possibly followed by arguments, as in
/// `ccache g++`), else `c++`.
fn cxx() -> (OsString, Vec<OsString>) {
    let cxx = env::var("CXX").ok().filter(|cxx| !cxx.trim().is_empty());
    let mut words: Vec<OsString> = match cxx {
        Some(cxx) => cxx.split_whitespace().map(OsString::from).collect(),
        None => vec![OsString::from("c++")],
    };
    let program = words.remove(0);
    (program, words)
}

/// Groups the sources into at most `jobs` translation units of about equal
/// size. Each group of more than one source is compiled as one file that
/// includes them all: the per-unit cost of starting the compiler and reading
/// the shared headers outweighs the sources themselves, so one unit per job
/// builds fastest, from a single unit on one core to one per source.
fn units(out_dir: &Path, sources: &[PathBuf], jobs: usize) -> Vec<PathBuf> {
    let count = jobs.max(1).min(sources.len());
    let mut groups: Vec<(u64, Vec<&PathBuf>)> = vec![(0, Vec::new()); count];
    let mut by_size: Vec<(u64, &PathBuf)> = sources
        .iter()
        .map(|source| (fs::metadata(source).map(|m| m.len()).unwrap_or(0), source))
        .collect();
    by_size.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(b.1)));
    for (size, source) in by_size {
        let smallest = groups.iter_mut().min_by_key(|group| group.0).expect("at least one group");
        smallest.0 += size;
        smallest.1.push(source);
    }

    let mut units = Vec::new();
    for (index, (_, mut group)) in groups.into_iter().enumerate() {
        group.sort();
        if group.len() == 1 {
            units.push(group[0].clone());
            continue;
        }
        let mut text = String::new();
        for source in group {
            let _ = writeln!(text, "#include \"{}\"", source.display());
        }
        let unit = out_dir.join(format!("toolgate_unit{}.cpp", index));
        write_or_exit(&unit, &text);
        units.push(unit);
    }
    units
}

/// Compiles the core, one compiler process per unit, all at once; returns
/// the object files.
fn compile_core(manifest_dir: &Path, out_dir: &Path, sources: &[PathBuf], version: &RustcVersion) -> Vec<PathBuf> {
    let jobs = env::var("NUM_JOBS").ok().and_then(|n| n.parse().ok()).unwrap_or(1);
    let (program, cxx_args) = cxx();
    let user_flags: Vec<OsString> = env::var("CXXFLAGS")
        .unwrap_or_default()
        .split_whitespace()
        .map(OsString::from)
        .collect();

    let compiles: Vec<(Vec<OsString>, PathBuf)> = units(out_dir, sources, jobs)
        .into_iter()
        .enumerate()
        .map(|(index, unit)| {
            let object = out_dir.join(format!("toolgate_core{}.o", index));
            let mut args = cxx_args.clone();
            for flag in ["-std=c++17", OPT_LEVEL, "-fPIC", "-DTOOLGATE_RUSTC_VERSION_FILE"] {
                args.push(OsString::from(flag));
            }
            for dir in [manifest_dir.join("core").join("include"), manifest_dir.join("core").join("src"), out_dir.to_path_buf()] {
                let mut flag = OsString::from("-I");
                flag.push(dir);
                args.push(flag);
            }
            args.extend(user_flags.iter().cloned());
            args.extend([OsString::from("-c"), unit.into_os_string(), OsString::from("-o"), object.clone().into_os_string()]);
            (args, object)
        })
        .collect();

    let running: Vec<thread::JoinHandle<io::Result<Output>>> = compiles
        .iter()
        .map(|(args, _)| {
            let mut command = Command::new(&program);
            command.args(args);
            thread::spawn(move || command.output())
        })
        .collect();
    let outputs: Vec<io::Result<Output>> = running
        .into_iter()
        .map(|compile| compile.join().unwrap_or_else(|_| Err(io::Error::new(io::ErrorKind::Other, "compile thread panicked"))))
        .collect();

    let mut report = String::new();
    for ((args, _), output) in compiles.iter().zip(outputs) {
        let command = display_command(&program, args);
        match output {
            Err(err) if err.kind() == io::ErrorKind::NotFound => fail(&format!(
                "toolgate: no C++ compiler: cannot run `{}` ({}). Install a C++17 compiler (g++ or clang++), \
                 or name one in the CXX environment variable.",
                program.to_string_lossy(),
                err
            )),
            Err(err) => fail(&format!("toolgate: cannot run the C++ compiler `{}`: {}", command, err)),
            Ok(output) if !output.status.success() => {
                let _ = write!(
                    report,
                    "\n`{}` failed ({}):\n{}{}",
                    command,
                    output.status,
                    String::from_utf8_lossy(&output.stdout),
                    String::from_utf8_lossy(&output.stderr)
                );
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
    compiles.into_iter().map(|(_, object)| object).collect()
}

/// Archives the objects into `$OUT_DIR/libtoolgate_core.a` with `AR`, else `ar`.
fn archive(out_dir: &Path, objects: &[PathBuf]) {
    let library = out_dir.join("libtoolgate_core.a");
    // `ar` adds to an existing archive; start afresh so no stale object stays.
    let _ = fs::remove_file(&library);
    let program = env::var_os("AR").filter(|ar| !ar.is_empty()).unwrap_or_else(|| OsString::from("ar"));
    let mut args = vec![OsString::from("crs"), library.into_os_string()];
    args.extend(objects.iter().map(|object| object.clone().into_os_string()));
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
