//! Builds the C++ tool for `cargo install --path cli`: the core
//! (`core/src`, a directory per layer), its native token host (`core/native`) and the tool
//! (`cli/src`, all but the C++ `main`), with the same compiler selection,
//! jobserver use and archiver as the toolgate crate's own build script.

// Shared with the crate's build script, which uses more of them.
#[allow(dead_code)]
#[path = "../buildscript/archive.rs"]
mod archive;
#[allow(dead_code)]
#[path = "../buildscript/compiler.rs"]
mod compiler;
#[allow(dead_code)]
#[path = "../buildscript/jobserver.rs"]
mod jobserver;

use compiler::{Compiler, Job, Level};
use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{self, Command};

fn fail(message: &str) -> ! {
    eprintln!("error: {}", message.trim_end());
    process::exit(1);
}

/// The entries of `dir` in a stable order.
fn entries(dir: &Path) -> Vec<PathBuf> {
    let mut found: Vec<PathBuf> = match fs::read_dir(dir) {
        Ok(entries) => entries.filter_map(|e| e.ok().map(|e| e.path())).collect(),
        Err(err) => fail(&format!("toolgate-cli: cannot read {}: {}", dir.display(), err)),
    };
    found.sort();
    found
}

/// The `.cpp` files of `dir` in a stable order, without `skip`.
fn sources(dir: &Path, skip: &str) -> Vec<PathBuf> {
    let mut found = entries(dir);
    found.retain(|p| p.extension().map_or(false, |x| x == "cpp") && p.file_name().map_or(true, |n| n != skip));
    found
}

fn main() {
    let cli_dir = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").unwrap_or_default());
    let root = cli_dir.parent().map(Path::to_path_buf).unwrap_or_default();
    let out_dir = match env::var_os("OUT_DIR") {
        Some(dir) => PathBuf::from(dir),
        None => fail("toolgate-cli: cargo did not set OUT_DIR"),
    };
    let target = env::var("TARGET").unwrap_or_else(|_| compiler::host_triple());
    let core_src = root.join("core").join("src");
    let native = root.join("core").join("native");
    let include_dirs = [root.join("core").join("include"), core_src.clone(), native.clone(), cli_dir.join("src")];
    for dir in &include_dirs {
        println!("cargo:rerun-if-changed={}", dir.display());
    }
    // The core's layer directories, the native host, the tool.
    let mut dirs: Vec<PathBuf> = entries(&core_src).into_iter().filter(|p| p.is_dir()).collect();
    dirs.push(native);
    dirs.push(cli_dir.join("src"));

    let version = format!("TOOLGATE_CLI_VERSION=\"{}\"", env::var("CARGO_PKG_VERSION").unwrap_or_default());
    let defines = [version.as_str()];
    let compiler = Compiler::from_env();
    let mut commands: Vec<Command> = Vec::new();
    let mut objects: Vec<PathBuf> = Vec::new();
    for (number, source) in dirs.iter().flat_map(|d| sources(d, "main.cpp")).enumerate() {
        let object = out_dir.join(compiler.object_name(&format!("toolgate_cli{}", number)));
        let job = Job {
            source: &source,
            object: &object,
            level: Level::Fast,
            include_dirs: &include_dirs,
            defines: &defines,
            exceptions: true,
        };
        commands.push(compiler.compile(&job));
        objects.push(object);
    }
    let outcomes = jobserver::Jobserver::from_env().run_all(&mut commands);
    for (outcome, command) in outcomes.iter().zip(&commands) {
        match outcome {
            Ok(status) if status.success() => {}
            Ok(status) => fail(&format!("`{}` failed ({})", compiler::display_command(command), status)),
            Err(err) => fail(&format!(
                "cannot run the C++ compiler `{}`: {} (name one in CXX)",
                compiler::display_command(command),
                err
            )),
        }
    }
    if let Err(message) = compiler::check_object(&compiler, &objects[0]) {
        fail(&message);
    }
    let library = out_dir.join(archive::library_file("toolgate_cli", &target));
    if let Err(message) = archive::create(&compiler, &library, &objects) {
        fail(&message);
    }
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=toolgate_cli");
    if let Some(runtime) = compiler::runtime_library(&compiler, &target) {
        println!("cargo:rustc-link-lib=dylib={}", runtime);
    }
    if !target.contains("-windows") && !target.contains("-apple-") {
        println!("cargo:rustc-link-lib=dylib=pthread");
    }
}
