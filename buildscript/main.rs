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
//! is written for the compile: no function holds an owned value across a
//! call that may unwind (which would give the call a cleanup path): texts,
//! words, paths and lists are leaked (`text.rs`), and the standard
//! library's processes, outputs and directory listings are held in
//! `ManuallyDrop`; the process ends soon. Loops over slices and bytes
//! instead of iterator adapters and string patterns, one type per generic
//! standard API, messages pushed together rather than formatted, and the
//! values they show formatted through one `&dyn Display` (`text.rs`). See
//! bench/README.md for what each part costs. Every failure is an `Error` (a
//! kept message) returned up to `main`. It writes only into `OUT_DIR`.

// Index loops and pushes rather than iterator adapters and `vec![]`: each
// of those is more code that every clean build compiles.
#![allow(clippy::needless_range_loop, clippy::vec_init_then_push, clippy::while_let_on_iterator)]
// One-character texts pushed as `&str`, and matches rather than
// `unwrap_or`: `String::push` (its UTF-8 encoder) and each `unwrap_or`
// type are more generics for every clean build to compile.
#![allow(clippy::single_char_add_str, clippy::manual_unwrap_or, clippy::manual_unwrap_or_default)]
// `matches!` rather than `is_some`/`is_none`: each is one more generic.
#![allow(clippy::redundant_pattern_matching)]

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

use compiler::{Compiler, Job, OptLevel};
use error::{Error, Result};
use jobserver::Run;
use plan::Source;
use std::ffi::OsStr;
use std::fs::{self, File};
use std::mem::ManuallyDrop;
use std::path::Path;
use std::process::{Child, Command, Stdio};
use text::{join, keep};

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

    let manifest_dir = Path::new(vars::os_var("CARGO_MANIFEST_DIR").unwrap_or(OsStr::new("")));
    let out_dir = match vars::os_var("OUT_DIR") {
        Some(dir) => Path::new(dir),
        None => return Err(Error::new("cargo did not set OUT_DIR")),
    };
    let target = match vars::os_var("TARGET") {
        Some(target) => text::lossy(target),
        None => vars::host_triple(),
    };

    let mut rustc = RustcQuery::start(join(out_dir, "toolgate_rustc_version.inc"))?;
    let compiler = Compiler::from_env();
    let clippy_msrv = matches!(vars::os_var("CARGO_FEATURE_CLIPPY_MSRV"), Some(_));
    let core = join(manifest_dir, "core");
    let sources = core_sources(join(core, "src"), clippy_msrv)?;
    let objects = compile_core(&compiler, core, out_dir, sources, &mut rustc, clippy_msrv)?;
    archive::create(&compiler, join(out_dir, archive::library_file("toolgate_core", target)), objects)?;

    vars::cargo("rustc-link-search=native=", text::lossy(out_dir.as_os_str()));
    vars::cargo("rustc-link-lib=static=", "toolgate_core");
    // The core needs no C++ runtime library: it has no exceptions or RTTI
    // and takes its memory from malloc, so nothing C++ is linked.
    // A symbol left undefined (a sanitizer's runtime, a wrong object) fails
    // this link with its name; otherwise rustc could not load the
    // proc-macro and would say only that the crate cannot be found. Apple's
    // and Windows' linkers refuse undefined symbols by default. Only on
    // Linux (and Android): on the BSDs a shared library cannot resolve
    // `environ`, which the executable defines, so -z defs would fail there.
    if text::contains(target, "-linux") {
        vars::cargo("rustc-link-arg=", "-Wl,-z,defs");
    }
    Ok(())
}

/// "cannot write PATH: why".
fn cannot_write(path: &Path, why: &std::io::Error) -> Error {
    let what = text::text("cannot write ");
    text::push_os(what, path.as_os_str());
    Error::because(what, why)
}

fn write(path: &Path, contents: &[u8]) -> Result<()> {
    match &*ManuallyDrop::new(fs::write(path, contents)) {
        Ok(()) => Ok(()),
        Err(err) => Err(cannot_write(path, err)),
    }
}

/// `prefix`, `number` in decimal, `suffix`: `toolgate_core12.o`.
fn numbered(prefix: &str, number: usize, suffix: &str) -> &'static str {
    let text = text::text(prefix);
    text::push_display(text, &number);
    text.push_str(suffix);
    keep(text)
}

/// Before the unit that includes the version text starts: waits for the
/// answer and writes it to its file as the core includes it; false if there
/// is none.
impl jobserver::BeforeLast for RustcQuery {
    fn ready(&mut self) -> bool {
        if matches!(self.version, None) {
            self.version = Some(match self.read() {
                Ok(version) => match write(self.file, cpp_raw_string(version.text).as_bytes()) {
                    Ok(()) => Ok(version),
                    Err(error) => Err(error),
                },
                Err(error) => Err(error),
            });
        }
        matches!(self.version, Some(Ok(_)))
    }
}

/// What the compiler printed for `-vV`, and the command that asked it.
#[derive(Clone, Copy)]
struct RustcVersion {
    command: &'static str,
    text: &'static str,
}

/// `[RUSTC_WRAPPER] [RUSTC_WORKSPACE_WRAPPER] RUSTC -vV`, running beside
/// the C++ compiles (a few milliseconds, without a token of its own, as
/// cargo's own queries of the compiler).
struct RustcQuery {
    shown: &'static str,
    child: Option<ManuallyDrop<Child>>,
    /// The answer, once read.
    version: Option<Result<RustcVersion>>,
    /// Where the answer is written for the core.
    file: &'static Path,
}

impl RustcQuery {
    /// Starts the query the way cargo runs the compiler for this crate.
    /// Cargo hands a build script `RUSTC_WORKSPACE_WRAPPER` only when its
    /// package is a workspace member (as `cargo clippy` does for its
    /// wrapper), but compares a declared variable with its own environment:
    /// declaring it while unset here would rerun this script, and rebuild
    /// every dependent, on each switch between `cargo build` and
    /// `cargo clippy`.
    fn start(file: &'static Path) -> Result<RustcQuery> {
        let words = text::list();
        if let Some(wrapper) = vars::var("RUSTC_WRAPPER") {
            words.push(wrapper);
        }
        if let Some(wrapper) = vars::os_var("RUSTC_WORKSPACE_WRAPPER") {
            if !wrapper.is_empty() {
                vars::cargo("rerun-if-env-changed=", "RUSTC_WORKSPACE_WRAPPER");
                words.push(wrapper);
            }
        }
        words.push(vars::var("RUSTC").unwrap_or(OsStr::new("rustc")));
        let words: &[&OsStr] = words;
        let command = text::leak(Command::new(words[0]));
        compiler::os_args(command, &words[1..words.len()]);
        compiler::args(command, "-vV");
        command.stdin(Stdio::null()).stdout(Stdio::piped()).stderr(Stdio::piped());
        let shown = compiler::display_command(command);
        match command.spawn() {
            Ok(child) => Ok(RustcQuery { shown, child: Some(ManuallyDrop::new(child)), version: None, file }),
            Err(err) => {
                let err = ManuallyDrop::new(err);
                let what = text::text("cannot run `");
                what.push_str(shown);
                what.push_str("` to learn the Rust compiler's version");
                Err(Error::because(what, &err))
            }
        }
    }

    fn read(&mut self) -> Result<RustcVersion> {
        let child = match self.child.take() {
            Some(child) => ManuallyDrop::into_inner(child),
            None => return Err(Error::new("the Rust compiler's version was asked twice")),
        };
        let output = ManuallyDrop::new(child.wait_with_output());
        let what = text::text("`");
        what.push_str(self.shown);
        let output = match &*output {
            Ok(output) => output,
            Err(err) => {
                let why = text::text("cannot read what ");
                why.push_str(what);
                why.push_str("` printed");
                return Err(Error::because(why, err));
            }
        };
        what.push_str("`");
        if !output.status.success() {
            what.push_str(" failed (");
            text::push_display(what, &output.status);
            what.push_str(") while asking the Rust compiler for its version; it printed:\n");
            error::push_printed(what, output);
            return Err(Error::new(keep(what)));
        }
        if text::contains_nul(&output.stdout) {
            what.push_str(" printed a version text that is not text:\n");
            error::push_printed(what, output);
            return Err(Error::new(keep(what)));
        }
        match std::str::from_utf8(&output.stdout) {
            Ok(printed) => Ok(RustcVersion { command: self.shown, text: keep(text::text(printed)) }),
            Err(_) => {
                what.push_str(" printed a version text that is not UTF-8 text:\n");
                text::push_bytes(what, &output.stdout);
                Err(Error::new(keep(what)))
            }
        }
    }
}

/// `text` as one C++ raw string literal, with a delimiter that `text` does
/// not contain.
fn cpp_raw_string(text: &str) -> &'static str {
    let mut closing = ")tg\"";
    let mut n = 0;
    while text::contains(text, closing) {
        n += 1;
        closing = numbered(")tg", n, "\"");
    }
    let literal = text::text("R\"");
    literal.push_str(&closing[1..closing.len() - 1]);
    literal.push_str("(");
    literal.push_str(text);
    literal.push_str(closing);
    literal.push_str("\n");
    keep(literal)
}

/// The core's translation units, the sources of each layer's directory, in a
/// stable order (by file name). Without the `clippy-msrv` feature nothing
/// calls `msrv.cpp` or the release schedule it reads, which are left out.
fn core_sources(dir: &Path, clippy_msrv: bool) -> Result<&'static mut [Source]> {
    let sources: &mut Vec<Source> = text::list();
    let layers = read_dir(dir)?;
    for layer_name in layers {
        let layer_name = match layer_name.to_str() {
            Some(name) => name,
            None => continue,
        };
        let layer = join(dir, layer_name);
        if !layer.is_dir() {
            continue;
        }
        for name in read_dir(layer)? {
            let name = match name.to_str() {
                Some(name) => name,
                None => continue,
            };
            if !text::ends_with(name, ".cpp") || !clippy_msrv && (name == "msrv.cpp" || name == "schedule.cpp") {
                continue;
            }
            let size = match &*ManuallyDrop::new(fs::metadata(join(layer, name))) {
                Ok(metadata) => metadata.len(),
                Err(_) => 0,
            };
            // Kept in name order as they come: a few dozen at most, and the
            // standard sorts would be a fifth of this script's code.
            sources.push(Source::new(layer_name, name, size));
            let sorted: &mut [Source] = sources;
            let mut at = sorted.len() - 1;
            while at > 0 && sorted[at - 1].name > name {
                sorted.swap(at - 1, at);
                at -= 1;
            }
        }
    }
    if sources.is_empty() {
        let message = text::text("no C++ sources in ");
        text::push_os(message, dir.as_os_str());
        return Err(Error::new(keep(message)));
    }
    Ok(sources)
}

/// The names of the entries of `dir`.
fn read_dir(dir: &Path) -> Result<&'static [&'static OsStr]> {
    let mut listing = ManuallyDrop::new(fs::read_dir(dir));
    let listing = match &mut *listing {
        Ok(listing) => listing,
        Err(err) => {
            let what = text::text("cannot read ");
            text::push_os(what, dir.as_os_str());
            return Err(Error::because(what, err));
        }
    };
    let names = text::list();
    while let Some(entry) = listing.next() {
        if let Ok(entry) = &*ManuallyDrop::new(entry) {
            names.push(text::keep_os(entry.file_name()));
        }
    }
    Ok(names)
}

/// The file the compiler reads for unit `number`: its one source itself, or
/// a file in `OUT_DIR` that includes each of its sources as `layer/name`
/// (found through the `-I` of the source directory, so no path needs
/// quoting in C++).
fn unit_file(src_dir: &Path, out_dir: &Path, number: usize, sources: &[Source]) -> Result<&'static Path> {
    let text = text::text("");
    let mut count = 0;
    let mut single = 0;
    for index in 0..sources.len() {
        let source = &sources[index];
        if source.unit == number {
            count += 1;
            single = index;
            text.push_str("#include \"");
            text.push_str(source.layer);
            text.push_str("/");
            text.push_str(source.name);
            text.push_str("\"\n");
        }
    }
    if count == 1 {
        return Ok(join(join(src_dir, sources[single].layer), sources[single].name));
    }
    let file = join(out_dir, numbered("toolgate_unit", number, ".cpp"));
    write(file, keep(text).as_bytes())?;
    Ok(file)
}

/// The log of unit `number`'s compiler.
fn log_file(out_dir: &Path, number: usize) -> &'static Path {
    join(out_dir, numbered("toolgate_core", number, ".log"))
}

/// The runs of the commands that compile the `count` units, and their
/// objects.
type Compiles = (&'static mut [Run], &'static [&'static OsStr]);

/// The compile commands, writing each compiler's output to a log.
fn compiles(
    compiler: &Compiler,
    core: &Path,
    out_dir: &'static Path,
    sources: &[Source],
    count: usize,
    clippy_msrv: bool,
) -> Result<Compiles> {
    let src_dir = join(core, "src");
    let include_dirs = [join(core, "include"), src_dir, out_dir];
    let defines =
        ["TOOLGATE_RUSTC_VERSION_FILE", if clippy_msrv { "TOOLGATE_CLIPPY_MSRV=1" } else { "TOOLGATE_CLIPPY_MSRV=0" }];
    let runs = text::list();
    let objects = text::list();
    for number in 0..count {
        let object = join(out_dir, compiler.object_name(numbered("toolgate_core", number, "")));
        let mut level = OptLevel::Og;
        for source in sources {
            if source.unit == number {
                level = source.level;
            }
        }
        let source = unit_file(src_dir, out_dir, number, sources)?;
        let job = Job { source, object, level, include_dirs: &include_dirs, defines: &defines, exceptions: false };
        let command = compiler.compile(&job);
        // Output goes to a file: a pipe nobody reads while the compiler runs
        // could fill up and stop it.
        let log = log_file(out_dir, number);
        match &*ManuallyDrop::new(File::create(log)) {
            Ok(file) => {
                command.stdout(Stdio::from(log_copy(file, log)?));
                command.stderr(Stdio::from(log_copy(file, log)?));
            }
            Err(err) => return Err(cannot_write(log, err)),
        };
        runs.push(Run::new(command));
        objects.push(object.as_os_str());
    }
    Ok((runs, objects))
}

/// Compiles the core, as many units at once as can run, the one that
/// includes the version text last (once `rustc` has answered); returns the
/// object files.
fn compile_core(
    compiler: &Compiler,
    core: &Path,
    out_dir: &'static Path,
    sources: &mut [Source],
    rustc: &mut RustcQuery,
    clippy_msrv: bool,
) -> Result<&'static [&'static OsStr]> {
    // Units for the compilers that can really run now: planning for
    // NUM_JOBS while the jobserver grants fewer would compile more units,
    // each paying the compiler's start, one after another.
    let mut jobserver = jobserver::Jobserver::from_env();
    let count = plan::units(sources, jobserver.reserve(sources.len()));
    let mut version_unit = 0;
    for source in &*sources {
        if source.name == VERSION_SOURCE {
            version_unit = source.unit;
        }
    }
    for source in sources.iter_mut() {
        if source.unit == version_unit {
            source.unit = count - 1;
        } else if source.unit == count - 1 {
            source.unit = version_unit;
        }
    }
    let (runs, objects) = match compiles(compiler, core, out_dir, sources, count, clippy_msrv) {
        Ok(compiles) => compiles,
        Err(error) => {
            jobserver.release_held();
            return Err(error);
        }
    };
    jobserver.run_all(runs, rustc);
    let version = match rustc.version {
        Some(Ok(version)) => version,
        Some(Err(error)) => return Err(error),
        None => return Err(Error::new("the Rust compiler's version was never read")),
    };
    let report = text::text("");
    for number in 0..runs.len() {
        match runs[number].outcome {
            Err(err) => {
                let message = text::text(if err.not_found {
                    "no C++ compiler: cannot run "
                } else {
                    "cannot run the C++ compiler "
                });
                message.push_str(compiler.shown());
                message.push_str(": ");
                message.push_str(err.why);
                if err.not_found {
                    message.push_str(". ");
                    message.push_str(compiler.install_hint());
                }
                return Err(Error::new(keep(message)));
            }
            Ok(status) if !status.success() => {
                let shown = text::text("`");
                shown.push_str(compiler::display_command(runs[number].command));
                shown.push_str("`");
                let log = ManuallyDrop::new(fs::read(log_file(out_dir, number)));
                report.push_str("\n");
                error::push_failure(report, shown, &status);
                if let Ok(bytes) = &*log {
                    text::push_bytes(report, bytes);
                }
            }
            Ok(_) => {}
        }
    }
    let report = keep(report);
    if !report.is_empty() {
        let version_failed = text::contains(report, VERSION_CHECK_MESSAGE);
        let message = text::text(if version_failed { "" } else { "the C++ core failed to compile.\n" });
        if version_failed {
            message.push_str("cannot read the Rust compiler's version.\nThe version text came from `");
            message.push_str(version.command);
            message.push_str("`, which printed:\n");
            message.push_str(version.text);
            message.push_str("\n");
        }
        message.push_str("The C++ compiler said:");
        message.push_str(report);
        return Err(Error::new(keep(message)));
    }
    match compiler.check_object(Path::new(objects[0])) {
        Ok(()) => Ok(objects),
        Err(error) => Err(error),
    }
}

/// A handle of the log `file` at `path` for a compiler's standard output or
/// error. The log stays open until the process ends, and the handles go
/// into the command one at a time: a `File` dropped here, or held while
/// another call may unwind, would compile the standard library's closing
/// code and its checks into this script.
fn log_copy(file: &File, path: &Path) -> Result<File> {
    match file.try_clone() {
        Ok(copy) => Ok(copy),
        Err(err) => Err(cannot_write(path, &ManuallyDrop::new(err))),
    }
}
