//! Builds the C++ core into the proc-macro.
//!
//! 1. Asks the compiler that cargo uses for `-vV` and writes its answer as a
//!    C++ string literal into `$OUT_DIR/toolgate_rustc_version.inc`; the core
//!    reads it at compile time into the version record every selector is
//!    decided against, and refuses to compile a text it cannot read.
//! 2. Compiles `core/src/*/*.cpp` (a directory per layer) with the host's C++ compiler (`compiler.rs`,
//!    `msvc.rs`), grouped into as many translation units as compilers can
//!    run at once (`plan.rs`) within cargo's jobserver (`jobserver.rs`),
//!    checks that the objects are for the host (`object.rs`), and archives
//!    them into the static library linked into the proc-macro (`archive.rs`).
//!
//! Every user compiles this script once per clean build, unoptimised, so it
//! is kept plain: loops over slices, child processes instead of threads, and
//! few generic helpers, each of which costs compile time. Every failure is
//! an `Error` returned up to `main`. It writes only into `OUT_DIR`.

mod archive;
mod compiler;
mod error;
mod jobserver;
#[cfg(any(windows, test))]
mod msvc;
mod object;
mod plan;
mod text;
mod vars;

use compiler::{Compiler, Job};
use error::{Error, Result};
use plan::{Source, Unit};
use std::env;
use std::ffi::OsString;
use std::fs::{self, File};
use std::io;
use std::path::{Path, PathBuf};
use std::process::Command;

/// What the core's check of the version text says when it fails.
const VERSION_CHECK_MESSAGE: &str = "does not hold a compiler version text";

fn main() {
    if let Err(error) = build() {
        error.exit("toolgate");
    }
}

fn build() -> Result<()> {
    println!("cargo:rerun-if-changed=core/src");
    println!("cargo:rerun-if-changed=core/include");

    let manifest_dir = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").unwrap_or_default());
    let out_dir = match env::var_os("OUT_DIR") {
        Some(dir) => PathBuf::from(dir),
        None => return Err(Error::new(String::from("cargo did not set OUT_DIR"))),
    };
    let target = match env::var("TARGET") {
        Ok(target) => target,
        Err(_) => vars::host_triple(),
    };

    let version = query_rustc_version()?;
    write(&out_dir.join("toolgate_rustc_version.inc"), &cpp_raw_string(&version.text))?;

    let compiler = Compiler::from_env();
    let clippy_msrv = env::var_os("CARGO_FEATURE_CLIPPY_MSRV").is_some();
    let sources = core_sources(&manifest_dir.join("core").join("src"), clippy_msrv)?;
    let objects = compile_core(&compiler, &manifest_dir, &out_dir, &sources, &version, clippy_msrv)?;
    let library = out_dir.join(archive::library_file("toolgate_core", &target));
    archive::create(&compiler, &library, &objects)?;

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=toolgate_core");
    // The core needs no C++ runtime library: it has no exceptions or RTTI
    // and takes its memory from malloc, so nothing C++ is linked.
    // A symbol left undefined (a sanitizer's runtime, a wrong object) fails
    // this link with its name; otherwise rustc could not load the
    // proc-macro and would say only that the crate cannot be found. Apple's
    // and Windows' linkers refuse undefined symbols by default. Only on
    // Linux (and Android): on the BSDs a shared library cannot resolve
    // `environ`, which the executable defines, so -z defs would fail there.
    if text::contains(&target, "-linux") {
        println!("cargo:rustc-link-arg=-Wl,-z,defs");
    }
    Ok(())
}

fn write(path: &Path, contents: &str) -> Result<()> {
    match fs::write(path, contents) {
        Ok(()) => Ok(()),
        Err(err) => Err(Error::new(format!("cannot write {}: {}", path.display(), err))),
    }
}

/// What the compiler printed for `-vV`, and the command that asked it.
struct RustcVersion {
    command: String,
    text: String,
}

/// Runs `[RUSTC_WRAPPER] [RUSTC_WORKSPACE_WRAPPER] RUSTC -vV`, the way cargo
/// runs the compiler for this crate. Cargo hands a build script
/// `RUSTC_WORKSPACE_WRAPPER` only when its package is a workspace member
/// (as `cargo clippy` does for its wrapper), but compares a declared
/// variable with its own environment: declaring it while unset here would
/// rerun this script, and rebuild every dependent, on each switch between
/// `cargo build` and `cargo clippy`.
fn query_rustc_version() -> Result<RustcVersion> {
    let mut words: Vec<OsString> = Vec::new();
    if let Some(wrapper) = vars::var("RUSTC_WRAPPER") {
        words.push(wrapper);
    }
    match env::var_os("RUSTC_WORKSPACE_WRAPPER") {
        Some(wrapper) if !wrapper.is_empty() => {
            println!("cargo:rerun-if-env-changed=RUSTC_WORKSPACE_WRAPPER");
            words.push(wrapper);
        }
        _ => {}
    }
    words.push(match vars::var("RUSTC") {
        Some(rustc) => rustc,
        None => OsString::from("rustc"),
    });
    let mut command = Command::new(words.remove(0));
    command.args(&words).arg("-vV");
    let shown = compiler::display_command(&command);

    let output = match command.output() {
        Ok(output) => output,
        Err(err) => {
            return Err(Error::new(format!("cannot run `{}` to learn the Rust compiler's version: {}", shown, err)))
        }
    };
    if !output.status.success() {
        return Err(Error::new(format!(
            "`{}` failed ({}) while asking the Rust compiler for its version; it printed:\n{}",
            shown,
            output.status,
            error::printed(&output)
        )));
    }
    if output.stdout.contains(&0) {
        return Err(Error::new(format!(
            "`{}` printed a version text that is not text:\n{}",
            shown,
            error::printed(&output)
        )));
    }
    match String::from_utf8(output.stdout) {
        Ok(text) => Ok(RustcVersion { command: shown, text }),
        Err(err) => Err(Error::new(format!(
            "`{}` printed a version text that is not UTF-8 text:\n{}",
            shown,
            String::from_utf8_lossy(err.as_bytes())
        ))),
    }
}

/// `text` as one C++ raw string literal, with a delimiter that `text` does
/// not contain.
fn cpp_raw_string(text: &str) -> String {
    let mut delimiter = String::from("tg");
    let mut n = 0;
    while text::contains(text, &format!("){}\"", delimiter)) {
        n += 1;
        delimiter = format!("tg{}", n);
    }
    format!("R\"{d}({t}){d}\"\n", d = delimiter, t = text)
}

/// The core's translation units, the sources of each layer's directory, in a
/// stable order (by file name). Without the `clippy-msrv` feature nothing
/// calls `msrv.cpp` or the release schedule it reads, which are left out.
fn core_sources(dir: &Path, clippy_msrv: bool) -> Result<Vec<Source>> {
    let mut sources: Vec<Source> = Vec::new();
    for layer in read_dir(dir)? {
        let layer_name = match layer.file_name().into_string() {
            Ok(name) if layer.file_type().map_or(false, |t| t.is_dir()) => name,
            _ => continue,
        };
        for entry in read_dir(&layer.path())? {
            if let Ok(name) = entry.file_name().into_string() {
                if name.ends_with(".cpp") && (clippy_msrv || (name != "msrv.cpp" && name != "schedule.cpp")) {
                    let size = match entry.metadata() {
                        Ok(metadata) => metadata.len(),
                        Err(_) => 0,
                    };
                    // Kept in name order as they come: a few dozen at most,
                    // and the standard sorts would be a fifth of this
                    // script's code.
                    let mut at = sources.len();
                    while at > 0 && sources[at - 1].name > name {
                        at -= 1;
                    }
                    sources.insert(at, Source::new(layer_name.clone(), name, size));
                }
            }
        }
    }
    if sources.is_empty() {
        return Err(Error::new(format!("no C++ sources in {}", dir.display())));
    }
    Ok(sources)
}

/// The entries of `dir`.
fn read_dir(dir: &Path) -> Result<Vec<fs::DirEntry>> {
    match fs::read_dir(dir) {
        Ok(entries) => Ok(entries.flatten().collect()),
        Err(err) => Err(Error::new(format!("cannot read {}: {}", dir.display(), err))),
    }
}

/// The file the compiler reads for `unit`: the source itself, or a file in
/// `OUT_DIR` that includes each of its sources as `layer/name` (found through
/// the `-I` of the source directory, so no path needs quoting in C++).
fn unit_file(src_dir: &Path, out_dir: &Path, number: usize, unit: &Unit, sources: &[Source]) -> Result<PathBuf> {
    if unit.sources.len() == 1 {
        let source = &sources[unit.sources[0]];
        return Ok(src_dir.join(&source.layer).join(&source.name));
    }
    let mut text = String::new();
    for &index in &unit.sources {
        text.push_str("#include \"");
        text.push_str(&sources[index].layer);
        text.push('/');
        text.push_str(&sources[index].name);
        text.push_str("\"\n");
    }
    let file = out_dir.join(format!("toolgate_unit{}.cpp", number));
    write(&file, &text)?;
    Ok(file)
}

/// Compiles the core, as many units at once as can run; returns the object
/// files.
fn compile_core(
    compiler: &Compiler,
    manifest_dir: &Path,
    out_dir: &Path,
    sources: &[Source],
    version: &RustcVersion,
    clippy_msrv: bool,
) -> Result<Vec<PathBuf>> {
    // Units for the compilers that can really run now: planning for
    // NUM_JOBS while the jobserver grants fewer would compile more units,
    // each paying the compiler's start, one after another.
    let mut jobserver = jobserver::Jobserver::from_env();
    let units = plan::units(sources, jobserver.reserve(sources.len()));

    let src_dir = manifest_dir.join("core").join("src");
    let include_dirs = [manifest_dir.join("core").join("include"), src_dir.clone(), out_dir.to_path_buf()];
    let defines =
        ["TOOLGATE_RUSTC_VERSION_FILE", if clippy_msrv { "TOOLGATE_CLIPPY_MSRV=1" } else { "TOOLGATE_CLIPPY_MSRV=0" }];

    let mut commands: Vec<Command> = Vec::new();
    let mut objects: Vec<PathBuf> = Vec::new();
    let mut logs: Vec<PathBuf> = Vec::new();
    for (number, unit) in units.iter().enumerate() {
        let object = out_dir.join(compiler.object_name(&format!("toolgate_core{}", number)));
        let source = unit_file(&src_dir, out_dir, number, unit, sources)?;
        let job = Job {
            source: &source,
            object: &object,
            level: unit.level,
            include_dirs: &include_dirs,
            defines: &defines,
            exceptions: false,
        };
        let mut command = compiler.compile(&job);
        // Output goes to a file: a pipe nobody reads while the compiler runs
        // could fill up and stop it.
        let log = out_dir.join(format!("toolgate_core{}.log", number));
        match log_files(&log) {
            Ok((stdout, stderr)) => command.stdout(stdout).stderr(stderr),
            Err(err) => return Err(Error::new(format!("cannot write {}: {}", log.display(), err))),
        };
        commands.push(command);
        objects.push(object);
        logs.push(log);
    }

    let outcomes = jobserver.run_all(&mut commands);
    let mut report = String::new();
    for (number, outcome) in outcomes.iter().enumerate() {
        let shown = compiler::display_command(&commands[number]);
        match outcome {
            Err(err) if err.kind() == io::ErrorKind::NotFound => {
                return Err(Error::new(format!(
                    "no C++ compiler: cannot run {}: {}. {}",
                    compiler.shown(),
                    err,
                    compiler.install_hint()
                )))
            }
            Err(err) => {
                return Err(Error::new(format!("cannot run the C++ compiler {}: {}", compiler.shown(), err)));
            }
            Ok(status) if !status.success() => {
                let printed = fs::read(&logs[number]).unwrap_or_default();
                report.push_str(&format!("\n`{}` failed ({}):\n{}", shown, status, String::from_utf8_lossy(&printed)));
            }
            Ok(_) => {}
        }
    }
    if !report.is_empty() {
        if text::contains(&report, VERSION_CHECK_MESSAGE) {
            return Err(Error::new(format!(
                "cannot read the Rust compiler's version.\nThe version text came from `{}`, which printed:\n{}\nThe C++ compiler said:{}",
                version.command, version.text, report
            )));
        }
        return Err(Error::new(format!("the C++ core failed to compile.\nThe C++ compiler said:{}", report)));
    }
    compiler.check_object(&objects[0])?;
    Ok(objects)
}

/// The log file at `path`, opened for a compiler's standard output and
/// error.
fn log_files(path: &Path) -> io::Result<(File, File)> {
    let file = File::create(path)?;
    Ok((file.try_clone()?, file))
}
