//! Builds the C++ core into the proc-macro.
//!
//! 1. Asks the compiler that cargo uses for `-vV`, while the C++ compiles
//!    run, and writes its answer as a C++ string literal into
//!    `$OUT_DIR/toolgate_rustc_version.inc` just before the one unit that
//!    includes it starts; the core reads it at compile time into the
//!    version record every selector is decided against, and refuses to
//!    compile a text it cannot read.
//! 2. Compiles `core/src/*/*.cpp` (a directory per layer) with the host's C++ compiler (`compiler.rs`,
//!    `msvc.rs`), grouped into as many translation units as compilers can
//!    run at once (`plan.rs`) within cargo's jobserver (`jobserver.rs`),
//!    checks that the objects are for the host (`object.rs`), and archives
//!    them into the static library linked into the proc-macro (`archive.rs`).
//!
//! Every user compiles this script once per clean build, unoptimised, so it
//! is written for the compile: loops over slices and bytes instead of
//! iterator adapters and string patterns, one type per generic standard API,
//! messages pushed together rather than formatted, errors passed on as
//! `&dyn Display`, and the standard library's processes, outputs and
//! directory listings held in `ManuallyDrop` (the process ends soon, and
//! their drop code would be a large part of the script's code). See
//! bench/README.md for what each part costs. Every failure is an `Error`
//! returned up to `main`. It writes only into `OUT_DIR`.

// Index loops and pushes rather than iterator adapters and `vec![]`: each
// of those is more code that every clean build compiles.
#![allow(clippy::needless_range_loop, clippy::vec_init_then_push, clippy::while_let_on_iterator)]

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
use std::mem::ManuallyDrop;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

/// What the core's check of the version text says when it fails.
const VERSION_CHECK_MESSAGE: &str = "does not hold a compiler version text";

/// The one source that includes the version text.
const VERSION_SOURCE: &str = "version.cpp";

fn main() {
    if let Err(error) = build() {
        error.exit("toolgate");
    }
}

fn build() -> Result<()> {
    vars::cargo("rerun-if-changed=", "core/src");
    vars::cargo("rerun-if-changed=", "core/include");

    let manifest_dir = match env::var_os("CARGO_MANIFEST_DIR") {
        Some(dir) => PathBuf::from(dir),
        None => PathBuf::new(),
    };
    let out_dir = match env::var_os("OUT_DIR") {
        Some(dir) => PathBuf::from(dir),
        None => return Err(Error::new(String::from("cargo did not set OUT_DIR"))),
    };
    let target = match env::var_os("TARGET") {
        Some(target) => target.to_string_lossy().into_owned(),
        None => vars::host_triple(),
    };

    let mut rustc = ManuallyDrop::new(RustcQuery::start()?);
    let compiler = ManuallyDrop::new(Compiler::from_env());
    let clippy_msrv = env::var_os("CARGO_FEATURE_CLIPPY_MSRV").is_some();
    let sources = core_sources(&manifest_dir.join("core").join("src"), clippy_msrv)?;
    let objects = compile_core(&compiler, &manifest_dir, &out_dir, &sources, &mut rustc, clippy_msrv)?;
    let library = out_dir.join(archive::library_file("toolgate_core", &target).as_str());
    archive::create(&compiler, &library, &objects)?;

    vars::cargo("rustc-link-search=native=", &shown_path(&out_dir));
    vars::cargo("rustc-link-lib=static=", "toolgate_core");
    // The core needs no C++ runtime library: it has no exceptions or RTTI
    // and takes its memory from malloc, so nothing C++ is linked.
    // A symbol left undefined (a sanitizer's runtime, a wrong object) fails
    // this link with its name; otherwise rustc could not load the
    // proc-macro and would say only that the crate cannot be found. Apple's
    // and Windows' linkers refuse undefined symbols by default. Only on
    // Linux (and Android): on the BSDs a shared library cannot resolve
    // `environ`, which the executable defines, so -z defs would fail there.
    if text::contains(&target, "-linux") {
        vars::cargo("rustc-link-arg=", "-Wl,-z,defs");
    }
    Ok(())
}

/// `path` as messages show it.
fn shown_path(path: &Path) -> String {
    path.to_string_lossy().into_owned()
}

/// "cannot write PATH: why".
fn cannot_write(path: &Path, why: &dyn std::fmt::Display) -> Error {
    let mut what = String::from("cannot write ");
    what.push_str(&shown_path(path));
    Error::because(&what, why)
}

fn write(path: &Path, contents: &[u8]) -> Result<()> {
    match &*ManuallyDrop::new(fs::write(path, contents)) {
        Ok(()) => Ok(()),
        Err(err) => Err(cannot_write(path, err)),
    }
}

/// `prefix`, `number` in decimal, `suffix`: `toolgate_core12.o`.
fn numbered(prefix: &str, number: usize, suffix: &str) -> String {
    let mut digits = [0u8; 20];
    let (mut at, mut rest) = (digits.len(), number);
    loop {
        at -= 1;
        digits[at] = b'0' + (rest % 10) as u8;
        rest /= 10;
        if rest == 0 {
            break;
        }
    }
    let mut text = String::from(prefix);
    for &digit in &digits[at..digits.len()] {
        text.push(char::from(digit));
    }
    text.push_str(suffix);
    text
}

/// What the compiler printed for `-vV`, and the command that asked it.
struct RustcVersion {
    command: String,
    text: String,
}

/// `[RUSTC_WRAPPER] [RUSTC_WORKSPACE_WRAPPER] RUSTC -vV`, running beside
/// the C++ compiles (a few milliseconds, without a token of its own, as
/// cargo's own queries of the compiler).
struct RustcQuery {
    shown: String,
    child: Option<ManuallyDrop<Child>>,
    /// The answer, once read.
    version: Option<Result<RustcVersion>>,
}

impl RustcQuery {
    /// Starts the query the way cargo runs the compiler for this crate.
    /// Cargo hands a build script `RUSTC_WORKSPACE_WRAPPER` only when its
    /// package is a workspace member (as `cargo clippy` does for its
    /// wrapper), but compares a declared variable with its own environment:
    /// declaring it while unset here would rerun this script, and rebuild
    /// every dependent, on each switch between `cargo build` and
    /// `cargo clippy`.
    fn start() -> Result<RustcQuery> {
        let mut words: Vec<OsString> = Vec::new();
        if let Some(wrapper) = vars::var("RUSTC_WRAPPER") {
            words.push(wrapper);
        }
        match env::var_os("RUSTC_WORKSPACE_WRAPPER") {
            Some(wrapper) if !wrapper.is_empty() => {
                vars::cargo("rerun-if-env-changed=", "RUSTC_WORKSPACE_WRAPPER");
                words.push(wrapper);
            }
            _ => {}
        }
        words.push(match vars::var("RUSTC") {
            Some(rustc) => rustc,
            None => OsString::from("rustc"),
        });
        let mut command = ManuallyDrop::new(Command::new(words[0].as_os_str()));
        compiler::os_args(&mut command, &words[1..words.len()]);
        compiler::args(&mut command, &["-vV"]);
        command.stdin(Stdio::null()).stdout(Stdio::piped()).stderr(Stdio::piped());
        let shown = compiler::display_command(&command);
        match ManuallyDrop::into_inner(ManuallyDrop::new(command.spawn())) {
            Ok(child) => Ok(RustcQuery { shown, child: Some(ManuallyDrop::new(child)), version: None }),
            Err(err) => {
                let err = ManuallyDrop::new(err);
                let mut what = String::from("cannot run `");
                what.push_str(&shown);
                what.push_str("` to learn the Rust compiler's version");
                Err(Error::because(&what, &*err))
            }
        }
    }

    /// Waits for the answer and writes it to `file` as the core includes
    /// it; false if there is none.
    fn finish(&mut self, file: &Path) -> bool {
        if self.version.is_none() {
            let read = self.read();
            self.version = Some(match read {
                Ok(version) => match write(file, cpp_raw_string(&version.text).as_bytes()) {
                    Ok(()) => Ok(version),
                    Err(error) => Err(error),
                },
                Err(error) => Err(error),
            });
        }
        matches!(self.version, Some(Ok(_)))
    }

    fn read(&mut self) -> Result<RustcVersion> {
        let child = match self.child.take() {
            Some(child) => ManuallyDrop::into_inner(child),
            None => return Err(Error::new(String::from("the Rust compiler's version was asked twice"))),
        };
        let output = ManuallyDrop::new(child.wait_with_output());
        let output = match &*output {
            Ok(output) => output,
            Err(err) => {
                let mut what = String::from("cannot read what `");
                what.push_str(&self.shown);
                what.push_str("` printed");
                return Err(Error::because(&what, err));
            }
        };
        let mut what = String::from("`");
        what.push_str(&self.shown);
        what.push('`');
        if !output.status.success() {
            what.push_str(" failed (");
            error::push_display(&mut what, &output.status);
            what.push_str(") while asking the Rust compiler for its version; it printed:\n");
            what.push_str(&error::printed(output));
            return Err(Error::new(what));
        }
        if text::contains_nul(&output.stdout) {
            what.push_str(" printed a version text that is not text:\n");
            what.push_str(&error::printed(output));
            return Err(Error::new(what));
        }
        match std::str::from_utf8(&output.stdout) {
            Ok(text) => Ok(RustcVersion { command: self.shown.clone(), text: String::from(text) }),
            Err(_) => {
                what.push_str(" printed a version text that is not UTF-8 text:\n");
                what.push_str(&String::from_utf8_lossy(&output.stdout));
                Err(Error::new(what))
            }
        }
    }
}

/// `text` as one C++ raw string literal, with a delimiter that `text` does
/// not contain.
fn cpp_raw_string(text: &str) -> String {
    let mut closing = String::from(")tg\"");
    let mut n = 0;
    while text::contains(text, &closing) {
        n += 1;
        closing = numbered(")tg", n, "\"");
    }
    let delimiter = &closing[1..closing.len() - 1];
    let mut literal = String::from("R\"");
    literal.push_str(delimiter);
    literal.push('(');
    literal.push_str(text);
    literal.push_str(&closing);
    literal.push('\n');
    literal
}

/// The core's translation units, the sources of each layer's directory, in a
/// stable order (by file name). Without the `clippy-msrv` feature nothing
/// calls `msrv.cpp` or the release schedule it reads, which are left out.
fn core_sources(dir: &Path, clippy_msrv: bool) -> Result<Vec<Source>> {
    let mut sources: Vec<Source> = Vec::new();
    let layers = read_dir(dir)?;
    for layer_name in &layers {
        let layer_name = match layer_name.to_str() {
            Some(name) => name,
            None => continue,
        };
        let layer = dir.join(layer_name);
        if !layer.is_dir() {
            continue;
        }
        let names = read_dir(&layer)?;
        for name in &names {
            let name = match name.to_str() {
                Some(name) => name,
                None => continue,
            };
            if !text::ends_with(name, ".cpp") || !clippy_msrv && (name == "msrv.cpp" || name == "schedule.cpp") {
                continue;
            }
            let size = match &*ManuallyDrop::new(fs::metadata(layer.join(name).as_path())) {
                Ok(metadata) => metadata.len(),
                Err(_) => 0,
            };
            // Kept in name order as they come: a few dozen at most, and the
            // standard sorts would be a fifth of this script's code.
            let mut at = sources.len();
            while at > 0 && sources[at - 1].name.as_str() > name {
                at -= 1;
            }
            sources.insert(at, Source::new(String::from(layer_name), String::from(name), size));
        }
    }
    if sources.is_empty() {
        let mut message = String::from("no C++ sources in ");
        message.push_str(&shown_path(dir));
        return Err(Error::new(message));
    }
    Ok(sources)
}

/// The names of the entries of `dir`.
fn read_dir(dir: &Path) -> Result<Vec<OsString>> {
    let mut listing = match ManuallyDrop::into_inner(ManuallyDrop::new(fs::read_dir(dir))) {
        Ok(listing) => ManuallyDrop::new(listing),
        Err(err) => {
            let mut what = String::from("cannot read ");
            what.push_str(&shown_path(dir));
            return Err(Error::because(&what, &*ManuallyDrop::new(err)));
        }
    };
    let mut entries = Vec::new();
    while let Some(entry) = listing.next() {
        if let Ok(entry) = &*ManuallyDrop::new(entry) {
            entries.push(entry.file_name());
        }
    }
    Ok(entries)
}

/// The file the compiler reads for `unit`: the source itself, or a file in
/// `OUT_DIR` that includes each of its sources as `layer/name` (found through
/// the `-I` of the source directory, so no path needs quoting in C++).
fn unit_file(src_dir: &Path, out_dir: &Path, number: usize, unit: &Unit, sources: &[Source]) -> Result<PathBuf> {
    if unit.sources.len() == 1 {
        let source = &sources[unit.sources[0]];
        return Ok(src_dir.join(source.layer.as_str()).join(source.name.as_str()));
    }
    let mut text = String::new();
    for &index in &unit.sources {
        text.push_str("#include \"");
        text.push_str(&sources[index].layer);
        text.push('/');
        text.push_str(&sources[index].name);
        text.push_str("\"\n");
    }
    let file = out_dir.join(numbered("toolgate_unit", number, ".cpp").as_str());
    write(&file, text.as_bytes())?;
    Ok(file)
}

/// Compiles the core, as many units at once as can run, the one that
/// includes the version text last (once `rustc` has answered); returns the
/// object files.
fn compile_core(
    compiler: &Compiler,
    manifest_dir: &Path,
    out_dir: &Path,
    sources: &[Source],
    rustc: &mut RustcQuery,
    clippy_msrv: bool,
) -> Result<Vec<PathBuf>> {
    // Units for the compilers that can really run now: planning for
    // NUM_JOBS while the jobserver grants fewer would compile more units,
    // each paying the compiler's start, one after another.
    let mut jobserver = jobserver::Jobserver::from_env();
    let mut units = plan::units(sources, jobserver.reserve(sources.len()));
    let mut version_unit = 0;
    for number in 0..units.len() {
        for &index in &units[number].sources {
            if sources[index].name == VERSION_SOURCE {
                version_unit = number;
            }
        }
    }
    let last = units.len() - 1;
    units.swap(version_unit, last);

    let src_dir = manifest_dir.join("core").join("src");
    let mut include_dirs = Vec::new();
    include_dirs.push(manifest_dir.join("core").join("include"));
    include_dirs.push(src_dir.clone());
    include_dirs.push(out_dir.to_path_buf());
    let defines =
        ["TOOLGATE_RUSTC_VERSION_FILE", if clippy_msrv { "TOOLGATE_CLIPPY_MSRV=1" } else { "TOOLGATE_CLIPPY_MSRV=0" }];

    let mut commands: Vec<ManuallyDrop<Command>> = Vec::new();
    let mut objects: Vec<PathBuf> = Vec::new();
    let mut logs: Vec<PathBuf> = Vec::new();
    for number in 0..units.len() {
        let unit = &units[number];
        let object = out_dir.join(compiler.object_name(&numbered("toolgate_core", number, "")).as_str());
        let source = unit_file(&src_dir, out_dir, number, unit, sources)?;
        let job = Job {
            source: &source,
            object: &object,
            level: unit.level,
            include_dirs: &include_dirs,
            defines: &defines,
            exceptions: false,
        };
        let mut command = ManuallyDrop::new(compiler.compile(&job));
        // Output goes to a file: a pipe nobody reads while the compiler runs
        // could fill up and stop it.
        let log = out_dir.join(numbered("toolgate_core", number, ".log").as_str());
        match &*ManuallyDrop::new(File::create(&log)) {
            Ok(file) => {
                command.stdout(log_copy(file, &log)?);
                command.stderr(log_copy(file, &log)?);
            }
            Err(err) => return Err(cannot_write(&log, err)),
        };
        commands.push(command);
        objects.push(object);
        logs.push(log);
    }

    let version_file = out_dir.join("toolgate_rustc_version.inc");
    let outcomes = ManuallyDrop::new(jobserver.run_all(&mut commands, &mut || rustc.finish(&version_file)));
    // Tokens back before anything else is done.
    drop(jobserver);
    let version = match rustc.version.take() {
        Some(Ok(version)) => version,
        Some(Err(error)) => return Err(error),
        None => return Err(Error::new(String::from("the Rust compiler's version was never read"))),
    };
    let mut report = String::new();
    for number in 0..outcomes.len() {
        let outcome = &outcomes[number];
        let mut shown = String::from("`");
        shown.push_str(&compiler::display_command(&commands[number]));
        shown.push('`');
        match outcome {
            Err(err) if err.kind() == io::ErrorKind::NotFound => {
                let mut what = String::from("no C++ compiler: cannot run ");
                what.push_str(&compiler.shown());
                let mut error = Error::because(&what, err);
                error.message.push_str(". ");
                error.message.push_str(&compiler.install_hint());
                return Err(error);
            }
            Err(err) => {
                let mut what = String::from("cannot run the C++ compiler ");
                what.push_str(&compiler.shown());
                return Err(Error::because(&what, err));
            }
            Ok(status) if !status.success() => {
                let printed = match &*ManuallyDrop::new(fs::read(logs[number].as_path())) {
                    Ok(bytes) => String::from_utf8_lossy(bytes).into_owned(),
                    Err(_) => String::new(),
                };
                report.push('\n');
                report.push_str(&error::failure(&shown, status, &printed));
            }
            Ok(_) => {}
        }
    }
    if !report.is_empty() {
        let mut message = if text::contains(&report, VERSION_CHECK_MESSAGE) {
            let mut message = String::from("cannot read the Rust compiler's version.\nThe version text came from `");
            message.push_str(&version.command);
            message.push_str("`, which printed:\n");
            message.push_str(&version.text);
            message.push('\n');
            message
        } else {
            String::from("the C++ core failed to compile.\n")
        };
        message.push_str("The C++ compiler said:");
        message.push_str(&report);
        return Err(Error::new(message));
    }
    compiler.check_object(&objects[0])?;
    Ok(objects)
}

/// A handle of the log `file` at `path` for a compiler's standard output or
/// error. The log stays open until the process ends, and the handles go
/// into the command one at a time: a `File` dropped here, or held while
/// another call may unwind, would compile the standard library's closing
/// code and its checks into this script.
fn log_copy(file: &File, path: &Path) -> Result<File> {
    match ManuallyDrop::into_inner(ManuallyDrop::new(file.try_clone())) {
        Ok(copy) => Ok(copy),
        Err(err) => Err(cannot_write(path, &*ManuallyDrop::new(err))),
    }
}
