//! What the tests that drive cargo and rustc themselves share.

#![allow(dead_code)] // each test crate uses its own part

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

/// The crate's root directory.
pub fn manifest_dir() -> &'static Path {
    Path::new(env!("CARGO_MANIFEST_DIR"))
}

/// A fresh (emptied) scratch directory `name` inside cargo's target tree.
pub fn scratch(name: &str) -> PathBuf {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join(name);
    let _ = fs::remove_dir_all(&dir);
    fs::create_dir_all(&dir).unwrap();
    dir
}

/// A directory `name` inside cargo's target tree that is kept between runs,
/// for the target directories of nested builds.
pub fn kept(name: &str) -> PathBuf {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join(name);
    fs::create_dir_all(&dir).unwrap();
    dir
}

/// The cargo that runs these tests: rustup points `CARGO` at the toolchain's
/// own cargo, and its `RUSTUP_TOOLCHAIN` makes a nested `rustc` that
/// toolchain's too.
pub fn cargo() -> Command {
    Command::new(env::var_os("CARGO").unwrap_or_else(|| "cargo".into()))
}

/// The rustc that cargo uses.
pub fn rustc() -> Command {
    Command::new(env::var_os("RUSTC").unwrap_or_else(|| "rustc".into()))
}

/// Runs `command`, which must succeed; returns its standard output.
pub fn run(command: &mut Command) -> String {
    let output = command.output().unwrap_or_else(|err| panic!("cannot run {:?}: {}", command, err));
    assert!(output.status.success(), "{:?} failed ({}):\n{}", command, output.status, all_output(&output));
    String::from_utf8(output.stdout).unwrap()
}

pub fn all_output(output: &Output) -> String {
    format!("{}{}", String::from_utf8_lossy(&output.stdout), String::from_utf8_lossy(&output.stderr))
}

/// A cargo package `name` in `dir` that depends on this crate by path, with
/// `main` as its src/main.rs.
pub fn write_package(dir: &Path, name: &str, main: &str) {
    let manifest = format!(
        "[package]\nname = \"{}\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\n\
         [dependencies]\ntoolgate = {{ path = {:?} }}\n\n[workspace]\n",
        name,
        manifest_dir()
    );
    fs::create_dir_all(dir.join("src")).unwrap();
    fs::write(dir.join("Cargo.toml"), manifest).unwrap();
    fs::write(dir.join("src").join("main.rs"), main).unwrap();
}

/// Builds the proc-macro and returns the path of its library.
pub fn build_toolgate() -> PathBuf {
    build_toolgate_with(cargo(), &kept("proc-macro-target"))
}

/// Builds the proc-macro with `cargo` (a toolchain's cargo) into `target`
/// and returns the path of its library.
pub fn build_toolgate_with(mut cargo: Command, target: &Path) -> PathBuf {
    let messages = run(cargo
        .arg("build")
        .arg("--lib")
        .arg("--message-format=json")
        .arg("--manifest-path")
        .arg(manifest_dir().join("Cargo.toml"))
        .arg("--target-dir")
        .arg(target));
    messages
        .lines()
        .filter(|line| line.contains("\"reason\":\"compiler-artifact\"") && line.contains("\"kind\":[\"proc-macro\"]"))
        .filter_map(|line| json_string_array_first(line, "\"filenames\":["))
        .next_back()
        .map(PathBuf::from)
        .unwrap_or_else(|| panic!("cargo reported no proc-macro artifact:\n{}", messages))
}

/// The first string of the JSON array that follows `key` in `line`.
fn json_string_array_first(line: &str, key: &str) -> Option<String> {
    let rest = &line[line.find(key)? + key.len()..];
    let mut chars = rest.strip_prefix('"')?.chars();
    let mut value = String::new();
    loop {
        match chars.next()? {
            '"' => return Some(value),
            '\\' => match chars.next()? {
                'n' => value.push('\n'),
                't' => value.push('\t'),
                other => value.push(other),
            },
            c => value.push(c),
        }
    }
}

/// The variables through which a build could pick up the outer build's
/// compilers or jobserver instead of what a test names.
pub const BUILD_VARIABLES: &[&str] = &[
    "CARGO_MAKEFLAGS",
    "MAKEFLAGS",
    "MFLAGS",
    "OUT_DIR",
    "CARGO_TARGET_DIR",
    "RUSTC",
    "RUSTC_WRAPPER",
    "RUSTC_WORKSPACE_WRAPPER",
    "CXX",
    "HOST_CXX",
    "CXX_x86_64-unknown-linux-gnu",
    "CXX_x86_64_unknown_linux_gnu",
    "CXXFLAGS",
    "HOST_CXXFLAGS",
    "AR",
    "HOST_AR",
];

/// A `cargo SUBCOMMAND` of the package `dir/user` into `dir/target`, with
/// none of `BUILD_VARIABLES` from the outer environment.
pub fn cargo_in(dir: &Path, subcommand: &str) -> Command {
    let mut command = cargo();
    command
        .arg(subcommand)
        .arg("--manifest-path")
        .arg(dir.join("user").join("Cargo.toml"))
        .arg("--target-dir")
        .arg(dir.join("target"));
    for var in BUILD_VARIABLES {
        command.env_remove(var);
    }
    command
}

/// Whether `program` is on the PATH.
pub fn installed(program: &str) -> bool {
    env::var_os("PATH").map_or(false, |path| env::split_paths(&path).any(|dir| dir.join(program).is_file()))
}

/// Compiles `source` as a 2021-edition library crate in `dir` against the
/// proc-macro library `toolgate`, with short diagnostics and no colour.
pub fn compile_lib(dir: &Path, toolgate: &Path, source: &str) -> Output {
    fs::write(dir.join("lib.rs"), source).unwrap();
    rustc()
        .current_dir(dir)
        .args(["--edition=2021", "--crate-type=lib", "--error-format=short", "--color=never", "--extern"])
        .arg(format!("toolgate={}", toolgate.display()))
        .arg("lib.rs")
        .output()
        .unwrap()
}

/// The macros of the core's table, `TOOLGATE_MACROS` in
/// core/src/macros/lib.hpp, in order: each name, and whether it is an
/// attribute (a SELECTOR or an ATTRIBUTE row) rather than function-like.
pub fn core_macros() -> Vec<(String, bool)> {
    let header = fs::read_to_string(manifest_dir().join("core/src/macros/lib.hpp")).unwrap();
    let table = header.split("#define TOOLGATE_MACROS(").nth(1).expect("lib.hpp defines TOOLGATE_MACROS");
    let mut macros = Vec::new();
    // The rows are the definition's continued lines: `KIND(entry, "name")`.
    for line in table.lines().skip(1) {
        let row = line.trim().trim_end_matches('\\').trim();
        let (kind, rest) = row.split_once('(').unwrap_or_else(|| panic!("a row of TOOLGATE_MACROS: {:?}", row));
        let name = rest.split('"').nth(1).unwrap_or_else(|| panic!("a row of TOOLGATE_MACROS: {:?}", row));
        macros.push((name.to_string(), kind != "FUNCTION"));
        if !line.trim_end().ends_with('\\') {
            break;
        }
    }
    macros
}

/// The selector keywords, the words of `expr::KEYWORDS` in
/// core/src/selectors/expr.hpp, in order.
pub fn core_keywords() -> Vec<String> {
    let header = fs::read_to_string(manifest_dir().join("core/src/selectors/expr.hpp")).unwrap();
    let rows = header.split("KEYWORDS[] = {").nth(1).and_then(|rest| rest.split("};").next());
    let rows = rows.expect("expr.hpp defines KEYWORDS");
    rows.split('{')
        .skip(1)
        .map(|row| row.split('"').nth(1).expect("a keyword row starts with its word").to_string())
        .collect()
}

/// The message for a word that starts no selector, as the core makes it
/// from the keyword table.
pub fn keyword_message() -> String {
    let words: Vec<String> = core_keywords().iter().map(|word| format!("`{}`", word)).collect();
    format!("expected one of {}", words.join(", "))
}
