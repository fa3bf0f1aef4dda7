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
#[path = "../buildscript/error.rs"]
mod error;
#[allow(dead_code)]
#[path = "../buildscript/jobserver.rs"]
mod jobserver;
#[cfg(any(windows, test))]
#[path = "../buildscript/msvc.rs"]
mod msvc;
#[path = "../buildscript/object.rs"]
mod object;
#[allow(dead_code)]
#[path = "../buildscript/text.rs"]
mod text;
#[allow(dead_code)]
#[path = "../buildscript/vars.rs"]
mod vars;

use compiler::{Compiler, Job, OptLevel};
use error::{Error, Result};
use std::env;
use std::ffi::OsStr;
use std::fs;
use std::path::{Path, PathBuf};

fn main() {
    if let Err(error) = build() {
        error.exit("toolgate-cli");
    }
}

/// The C++ runtime library that code built by `compiler` for `target` links,
/// or `None` where the objects name their own (MSVC): the tool uses
/// exceptions and the standard library, which the core does not.
fn runtime_library(compiler: &Compiler, target: &str) -> Option<&'static str> {
    if target.ends_with("-msvc") {
        return None;
    }
    let libcxx = compiler.args.iter().chain(compiler.flags).any(|arg| *arg == "-stdlib=libc++");
    if target.contains("android") {
        Some("c++_shared")
    } else if libcxx || target.contains("-apple-") || target.contains("freebsd") || target.contains("openbsd") {
        Some("c++")
    } else {
        Some("stdc++")
    }
}

/// A message that stops the build, kept as the build scripts keep errors.
fn failed(message: String) -> Error {
    Error::new(text::keep(text::leak(message)))
}

/// The entries of `dir` in a stable order.
fn entries(dir: &Path) -> Result<Vec<PathBuf>> {
    let mut found: Vec<PathBuf> = match fs::read_dir(dir) {
        Ok(entries) => entries.filter_map(|e| e.ok().map(|e| e.path())).collect(),
        Err(err) => return Err(failed(format!("cannot read {}: {}", dir.display(), err))),
    };
    found.sort();
    Ok(found)
}

/// The `.cpp` files of `dir` in a stable order, without `skip`.
fn sources(dir: &Path, skip: &str) -> Result<Vec<PathBuf>> {
    let mut found = entries(dir)?;
    found.retain(|p| p.extension().map_or(false, |x| x == "cpp") && p.file_name().map_or(true, |n| n != skip));
    Ok(found)
}

fn build() -> Result<()> {
    let cli_dir = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").unwrap_or_default());
    let root = cli_dir.parent().map(Path::to_path_buf).unwrap_or_default();
    let out_dir = match env::var_os("OUT_DIR") {
        Some(dir) => PathBuf::from(dir),
        None => return Err(Error::new("cargo did not set OUT_DIR")),
    };
    let target = env::var("TARGET").unwrap_or_else(|_| vars::host_triple().to_string());
    let core_src = root.join("core").join("src");
    let native = root.join("core").join("native");
    let include_dirs = [root.join("core").join("include"), core_src.clone(), native.clone(), cli_dir.join("src")];
    for dir in &include_dirs {
        println!("cargo:rerun-if-changed={}", dir.display());
    }
    let include_dirs: Vec<&Path> = include_dirs.iter().map(PathBuf::as_path).collect();
    // The core's layer directories, the native host, the tool.
    let mut dirs: Vec<PathBuf> = entries(&core_src)?.into_iter().filter(|p| p.is_dir()).collect();
    dirs.push(native);
    dirs.push(cli_dir.join("src"));

    let version = format!("TOOLGATE_CLI_VERSION=\"{}\"", env::var("CARGO_PKG_VERSION").unwrap_or_default());
    let defines = [version.as_str()];
    let compiler = Compiler::from_env();
    let mut runs: Vec<jobserver::Run> = Vec::new();
    let mut objects: Vec<PathBuf> = Vec::new();
    let mut all_sources = Vec::new();
    for dir in &dirs {
        all_sources.extend(sources(dir, "main.cpp")?);
    }
    for (number, source) in all_sources.iter().enumerate() {
        let object = out_dir.join(compiler.object_name(&format!("toolgate_cli{}", number)));
        let job = Job {
            source,
            object: &object,
            level: OptLevel::O1,
            include_dirs: &include_dirs,
            defines: &defines,
            exceptions: true,
        };
        runs.push(jobserver::Run::new(compiler.compile(&job)));
        objects.push(object);
    }
    jobserver::Jobserver::from_env().run_all(&mut runs, &mut || true);
    for run in &runs {
        match &run.outcome {
            Ok(status) if status.success() => {}
            Ok(status) => {
                return Err(failed(format!("`{}` failed ({})", compiler::display_command(run.command), status)));
            }
            Err(err) => {
                return Err(failed(format!(
                    "cannot run the C++ compiler {}: {}. {}",
                    compiler.shown(),
                    err.why,
                    compiler.install_hint()
                )))
            }
        }
    }
    compiler.check_object(&objects[0])?;
    let library = out_dir.join(archive::library_file("toolgate_cli", &target));
    let objects: Vec<&OsStr> = objects.iter().map(|object| object.as_os_str()).collect();
    archive::create(&compiler, &library, &objects)?;
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=toolgate_cli");
    if let Some(runtime) = runtime_library(&compiler, &target) {
        println!("cargo:rustc-link-lib=dylib={}", runtime);
    }
    if !target.contains("-windows") && !target.contains("-apple-") {
        println!("cargo:rustc-link-lib=dylib=pthread");
    }
    Ok(())
}
