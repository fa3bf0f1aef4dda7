//! Builds the C++ core into the proc-macro.
//!
//! 1. Asks the compiler that cargo uses for `-vV` and writes its answer as a
//!    C++ string literal into `$OUT_DIR/toolgate_rustc_version.inc`; the core
//!    reads it at compile time into the version record every selector is
//!    decided against, and refuses to compile a text it cannot read.
//! 2. Compiles `core/src/*/*.cpp` (a directory per layer) with the host's C++ compiler (`compiler.rs`),
//!    as many at once as cargo's jobserver allows (`jobserver.rs`), and
//!    archives the objects into the static library linked into the
//!    proc-macro (`archive.rs`).
//!
//! Every user compiles this script once per clean build, unoptimised, so it
//! is kept plain: loops over slices, child processes instead of threads, and
//! few generic helpers, each of which costs compile time. It writes only
//! into `OUT_DIR`.

mod archive;
mod compiler;
mod jobserver;

use compiler::{Compiler, Job, Level};
use std::env;
use std::ffi::OsString;
use std::fs::{self, File};
use std::path::{Path, PathBuf};
use std::process::{self, Command};

/// The sources every invocation runs most (the host wrappers they inline, the
/// token cursor, the release and bound readers) are built at -O1: at -O0
/// they cost up to 25,000 more instructions per invocation, and -O2 is no
/// faster. The rest is built at -Og, which compiles in half the time of -O1
/// (-O0 would compile in a third less again, but costs 6,000 more
/// instructions per `cfg!` and 1,100 per `#[since]`). The selector parser
/// stays at -Og: at -O1 it saves 800 instructions per `cfg!` but becomes the
/// longest unit, 0.1 to 0.2 s more in a clean build. `CXXFLAGS` come later on
/// the command line and win.
const HOT_SOURCES: &[&str] = &["bound.cpp", "entry.cpp", "iter.cpp", "release.cpp", "token.cpp"];

/// What compiling a source adds to its unit, in milliseconds of CPU at -Og
/// and at -O1: its time alone less `UNIT_COST`, measured with g++ 12. A
/// source not listed is estimated from its size.
const SOURCE_COSTS: &[(&str, u64, u64)] = &[
    ("alloc.cpp", 10, 10),
    ("attr.cpp", 50, 120),
    ("bound.cpp", 60, 70),
    ("check.cpp", 10, 10),
    ("constfn.cpp", 110, 300),
    ("date.cpp", 80, 120),
    ("entry.cpp", 30, 30),
    ("error.cpp", 110, 130),
    ("expand.cpp", 180, 220),
    ("expr.cpp", 150, 300),
    ("iter.cpp", 70, 120),
    ("leaf.cpp", 60, 70),
    ("lib.cpp", 50, 100),
    ("msrv.cpp", 160, 340),
    ("release.cpp", 60, 40),
    ("time.cpp", 50, 40),
    ("token.cpp", 80, 170),
    ("version.cpp", 10, 10),
];

/// What every unit costs whatever its sources: starting the compiler and
/// reading the shared headers (milliseconds of CPU).
const UNIT_COST: u64 = 70;

/// What the core's check of the version text says when it fails.
const VERSION_CHECK_MESSAGE: &str = "does not hold a compiler version text";

fn main() {
    println!("cargo:rerun-if-changed=core/src");
    println!("cargo:rerun-if-changed=core/include");

    let manifest_dir = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").unwrap_or_default());
    let out_dir = match env::var_os("OUT_DIR") {
        Some(dir) => PathBuf::from(dir),
        None => fail("toolgate: cargo did not set OUT_DIR"),
    };
    let target = env::var("TARGET").unwrap_or_else(|_| compiler::host_triple());

    let version = query_rustc_version();
    write_or_exit(&out_dir.join("toolgate_rustc_version.inc"), &cpp_raw_string(&version.text));

    let compiler = Compiler::from_env();
    let clippy_msrv = env::var_os("CARGO_FEATURE_CLIPPY_MSRV").is_some();
    let sources = core_sources(&manifest_dir.join("core").join("src"), clippy_msrv);
    let objects = compile_core(&compiler, &manifest_dir, &out_dir, &sources, &version, clippy_msrv);
    let library = out_dir.join(archive::library_file("toolgate_core", &target));
    if let Err(message) = archive::create(&compiler, &library, &objects) {
        fail(&format!("toolgate: {}", message));
    }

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
    if compiler::contains(&target, "-linux") {
        println!("cargo:rustc-link-arg=-Wl,-z,defs");
    }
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
fn query_rustc_version() -> RustcVersion {
    let mut words: Vec<OsString> = Vec::new();
    if let Some(wrapper) = compiler::var("RUSTC_WRAPPER") {
        words.push(wrapper);
    }
    match env::var_os("RUSTC_WORKSPACE_WRAPPER") {
        Some(wrapper) if !wrapper.is_empty() => {
            println!("cargo:rerun-if-env-changed=RUSTC_WORKSPACE_WRAPPER");
            words.push(wrapper);
        }
        _ => {}
    }
    words.push(compiler::var("RUSTC").unwrap_or_else(|| OsString::from("rustc")));
    let mut command = Command::new(words.remove(0));
    command.args(&words).arg("-vV");
    let shown = compiler::display_command(&command);

    let output = match command.output() {
        Ok(output) => output,
        Err(err) => fail(&format!("toolgate: cannot run `{}` to learn the Rust compiler's version: {}", shown, err)),
    };
    let printed = format!("{}{}", String::from_utf8_lossy(&output.stdout), String::from_utf8_lossy(&output.stderr));
    if !output.status.success() {
        fail(&format!(
            "toolgate: `{}` failed ({}) while asking the Rust compiler for its version; it printed:\n{}",
            shown, output.status, printed
        ));
    }
    match String::from_utf8(output.stdout) {
        Ok(text) if !text.as_bytes().contains(&0) => RustcVersion { command: shown, text },
        _ => fail(&format!("toolgate: `{}` printed a version text that is not UTF-8 text:\n{}", shown, printed)),
    }
}

/// `text` as one C++ raw string literal, with a delimiter that `text` does
/// not contain.
fn cpp_raw_string(text: &str) -> String {
    let mut delimiter = String::from("tg");
    let mut n = 0;
    while compiler::contains(text, &format!("){}\"", delimiter)) {
        n += 1;
        delimiter = format!("tg{}", n);
    }
    format!("R\"{d}({t}){d}\"\n", d = delimiter, t = text)
}

/// One source of the core: its layer's directory, its level, and what it adds
/// to a unit's cost. Its file name alone (`iter.cpp`) names it in the tables
/// above.
struct Source {
    layer: String,
    name: String,
    level: Level,
    cost: u64,
}

impl Source {
    fn new(layer: String, name: String, size: u64) -> Source {
        let level = if HOT_SOURCES.contains(&name.as_str()) { Level::Fast } else { Level::Quick };
        let mut cost = match level {
            Level::Quick => size / 30,
            Level::Fast => size / 20,
        };
        for &(known, quick, fast) in SOURCE_COSTS {
            if known == name {
                cost = if level == Level::Fast { fast } else { quick };
            }
        }
        Source { layer, name, level, cost }
    }
}

/// The core's translation units, the sources of each layer's directory, in a
/// stable order (by file name). Without the `clippy-msrv` feature nothing
/// calls `msrv.cpp`, which is left out.
fn core_sources(dir: &Path, clippy_msrv: bool) -> Vec<Source> {
    let mut sources: Vec<Source> = Vec::new();
    for layer in read_dir_or_exit(dir) {
        let layer_name = match layer.file_name().into_string() {
            Ok(name) if layer.file_type().map_or(false, |t| t.is_dir()) => name,
            _ => continue,
        };
        for entry in read_dir_or_exit(&layer.path()) {
            if let Ok(name) = entry.file_name().into_string() {
                if name.ends_with(".cpp") && (clippy_msrv || name != "msrv.cpp") {
                    let size = match entry.metadata() {
                        Ok(metadata) => metadata.len(),
                        Err(_) => 0,
                    };
                    // Kept in name order as they come: a few dozen at most,
                    // and the standard sorts would be a fifth of this script's
                    // code.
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
        fail(&format!("toolgate: no C++ sources in {}", dir.display()));
    }
    sources
}

/// The entries of `dir`, or the build stops with why it cannot read them.
fn read_dir_or_exit(dir: &Path) -> Vec<fs::DirEntry> {
    match fs::read_dir(dir) {
        Ok(entries) => entries.flatten().collect(),
        Err(err) => fail(&format!("toolgate: cannot read {}: {}", dir.display(), err)),
    }
}

/// A translation unit: one or more sources compiled at one level, and its
/// estimated cost.
struct Unit {
    level: Level,
    cost: u64,
    sources: Vec<usize>,
}

/// Groups the sources into translation units so that, with `jobs` compilers
/// at once, the costliest unit costs least: at least one unit per level, at
/// most `jobs` units in all, and of two plans that finish alike the one with
/// fewer units, which costs less CPU. A unit of more than one source is
/// compiled as one file that includes them all, paying the cost of starting
/// the compiler and reading the shared headers once.
fn plan_units(sources: &[Source], jobs: usize) -> Vec<Unit> {
    let mut hot: Vec<usize> = Vec::new();
    let mut cold: Vec<usize> = Vec::new();
    // Each level's sources, costliest first, equal costs in name order.
    for (index, source) in sources.iter().enumerate() {
        let order = if source.level == Level::Fast { &mut hot } else { &mut cold };
        let mut at = order.len();
        while at > 0 && sources[order[at - 1]].cost < source.cost {
            at -= 1;
        }
        order.insert(at, index);
    }
    let levels = usize::from(!hot.is_empty()) + usize::from(!cold.is_empty());
    let slots = jobs.max(levels);
    let mut best = (u64::MAX, 0, 0);
    for hot_count in usize::from(!hot.is_empty())..=hot.len() {
        for cold_count in usize::from(!cold.is_empty())..=cold.len() {
            if hot_count + cold_count > slots {
                break;
            }
            let longest =
                longest_unit(&split(&hot, hot_count, sources)).max(longest_unit(&split(&cold, cold_count, sources)));
            let (best_longest, best_hot, best_cold) = best;
            if longest < best_longest || longest == best_longest && hot_count + cold_count < best_hot + best_cold {
                best = (longest, hot_count, cold_count);
            }
        }
    }
    let mut units = split(&hot, best.1, sources);
    units.append(&mut split(&cold, best.2, sources));
    units
}

/// The cost of the costliest of `units`.
fn longest_unit(units: &[Unit]) -> u64 {
    let mut longest = 0;
    for unit in units {
        longest = longest.max(unit.cost);
    }
    longest
}

/// Splits the sources `order` (of one level, costliest first) into `count`
/// units, each source going to the unit with the least cost so far.
fn split(order: &[usize], count: usize, sources: &[Source]) -> Vec<Unit> {
    let mut units = Vec::new();
    for _ in 0..count {
        units.push(Unit { level: sources[order[0]].level, cost: UNIT_COST, sources: Vec::new() });
    }
    for &index in order {
        let mut smallest = 0;
        for candidate in 1..units.len() {
            if units[candidate].cost < units[smallest].cost {
                smallest = candidate;
            }
        }
        units[smallest].cost += sources[index].cost;
        units[smallest].sources.push(index);
    }
    units
}

/// The file the compiler reads for `unit`: the source itself, or a file in
/// `OUT_DIR` that includes each of its sources as `layer/name` (found through
/// the `-I` of the source directory, so no path needs quoting in C++).
fn unit_file(src_dir: &Path, out_dir: &Path, number: usize, unit: &Unit, sources: &[Source]) -> PathBuf {
    if unit.sources.len() == 1 {
        let source = &sources[unit.sources[0]];
        return src_dir.join(&source.layer).join(&source.name);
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
    write_or_exit(&file, &text);
    file
}

/// Compiles the core, as many units at once as cargo allows; returns the
/// object files.
fn compile_core(
    compiler: &Compiler,
    manifest_dir: &Path,
    out_dir: &Path,
    sources: &[Source],
    version: &RustcVersion,
    clippy_msrv: bool,
) -> Vec<PathBuf> {
    let jobs = env::var("NUM_JOBS").ok().and_then(|n| n.parse().ok()).unwrap_or(1);
    let src_dir = manifest_dir.join("core").join("src");
    let include_dirs = [manifest_dir.join("core").join("include"), src_dir.clone(), out_dir.to_path_buf()];
    let defines =
        ["TOOLGATE_RUSTC_VERSION_FILE", if clippy_msrv { "TOOLGATE_CLIPPY_MSRV=1" } else { "TOOLGATE_CLIPPY_MSRV=0" }];

    let mut commands: Vec<Command> = Vec::new();
    let mut objects: Vec<PathBuf> = Vec::new();
    let mut logs: Vec<PathBuf> = Vec::new();
    for (number, unit) in plan_units(sources, jobs).iter().enumerate() {
        let object = out_dir.join(compiler.object_name(&format!("toolgate_core{}", number)));
        let source = unit_file(&src_dir, out_dir, number, unit, sources);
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
        match File::create(&log).and_then(|file| Ok((file.try_clone()?, file))) {
            Ok((stdout, stderr)) => {
                command.stdout(stdout).stderr(stderr);
            }
            Err(err) => fail(&format!("toolgate: cannot write {}: {}", log.display(), err)),
        }
        commands.push(command);
        objects.push(object);
        logs.push(log);
    }

    let outcomes = jobserver::Jobserver::from_env().run_all(&mut commands);
    let mut report = String::new();
    for (number, outcome) in outcomes.iter().enumerate() {
        let shown = compiler::display_command(&commands[number]);
        match outcome {
            Err(err) if err.kind() == std::io::ErrorKind::NotFound => fail(&format!(
                "toolgate: no C++ compiler: cannot run `{}` ({}). Install a C++17 compiler (g++ or clang++; \
                 on Windows the MSVC Build Tools, on macOS the Xcode command-line tools), \
                 or name one in the CXX environment variable (HOST_CXX when cross-compiling).",
                compiler.program.to_string_lossy(),
                err
            )),
            Err(err) => fail(&format!("toolgate: cannot run the C++ compiler `{}`: {}", shown, err)),
            Ok(status) if !status.success() => {
                let printed = fs::read(&logs[number]).unwrap_or_default();
                report.push_str(&format!("\n`{}` failed ({}):\n{}", shown, status, String::from_utf8_lossy(&printed)));
            }
            Ok(_) => {}
        }
    }
    if !report.is_empty() {
        if compiler::contains(&report, VERSION_CHECK_MESSAGE) {
            fail(&format!(
                "toolgate cannot read the Rust compiler's version.\nThe version text came from `{}`, which printed:\n{}\nThe C++ compiler said:{}",
                version.command, version.text, report
            ));
        }
        fail(&format!("toolgate's C++ core failed to compile.\nThe C++ compiler said:{}", report));
    }
    if let Err(message) = compiler::check_object(compiler, &objects[0]) {
        fail(&format!("toolgate: {}", message));
    }
    objects
}
