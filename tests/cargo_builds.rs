//! Cargo's ways of building a crate that uses toolgate: cross mode for the
//! host, release, toolgate's source read-only under a path with spaces,
//! quotes and non-ASCII characters, the packaged crates (toolgate and its
//! host crate) as a registry hands them out, the jobserver's limits, and
//! what does and does not rebuild.
#![cfg(unix)]

mod support;

use std::fs;
use std::os::unix::fs::PermissionsExt;
use std::path::Path;
use std::process::Command;
use support::{all_output, cargo, cargo_in, manifest_dir, run, rustc, scratch};

const MAIN: &str = "fn main() {\n    assert!(toolgate::cfg!(since(1.34)));\n    assert!(!toolgate::cfg!(before(1.34)));\n    println!(\"built\");\n}\n";

/// A package using the toolgate at `toolgate` in `dir/user`.
fn write_user(dir: &Path, toolgate: &Path) {
    let user = dir.join("user");
    fs::create_dir_all(user.join("src")).unwrap();
    fs::write(
        user.join("Cargo.toml"),
        format!(
            "[package]\nname = \"cargo-build-probe\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\n\
             [dependencies]\ntoolgate = {{ path = {:?} }}\n\n[workspace]\n",
            toolgate
        ),
    )
    .unwrap();
    fs::write(user.join("src").join("main.rs"), MAIN).unwrap();
}

/// A package using toolgate 0.1.0 from the registry in `dir/registry`,
/// unpacked crates as `cargo vendor` lays them out, in `dir/user`.
fn write_registry_user(dir: &Path) {
    let user = dir.join("user");
    fs::create_dir_all(user.join("src")).unwrap();
    fs::create_dir_all(user.join(".cargo")).unwrap();
    fs::write(
        user.join("Cargo.toml"),
        "[package]\nname = \"cargo-build-probe\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\n\
         [dependencies]\ntoolgate = \"0.1.0\"\n\n[workspace]\n",
    )
    .unwrap();
    fs::write(
        user.join(".cargo").join("config.toml"),
        format!(
            "[source.crates-io]\nreplace-with = \"packaged\"\n\n[source.packaged]\ndirectory = {:?}\n",
            dir.join("registry")
        ),
    )
    .unwrap();
    fs::write(user.join("src").join("main.rs"), MAIN).unwrap();
}

/// Runs the probe with `args`, from its own directory (where its cargo
/// configuration lies); it must build and print "built".
fn assert_runs(dir: &Path, args: &[&str]) {
    let out = cargo_in(dir, "run").current_dir(dir.join("user")).arg("--quiet").args(args).output().unwrap();
    assert!(
        out.status.success() && String::from_utf8_lossy(&out.stdout).contains("built"),
        "cargo run {:?} in {} failed:\n{}",
        args,
        dir.display(),
        all_output(&out)
    );
}

fn host_triple() -> String {
    let text = run(rustc().arg("-vV"));
    text.lines().find_map(|l| l.strip_prefix("host: ")).unwrap().trim().to_string()
}

/// Makes every file and directory below `dir` read-only, as cargo's
/// registry sources are.
fn make_read_only(dir: &Path) {
    for entry in fs::read_dir(dir).unwrap().flatten() {
        let path = entry.path();
        if path.is_dir() {
            make_read_only(&path);
        }
        let mode = fs::metadata(&path).unwrap().permissions().mode();
        fs::set_permissions(&path, fs::Permissions::from_mode(mode & 0o555)).unwrap();
    }
    let mode = fs::metadata(dir).unwrap().permissions().mode();
    fs::set_permissions(dir, fs::Permissions::from_mode(mode & 0o555)).unwrap();
}

/// Makes `dir` writable again so that the next run can remove it.
fn make_writable(dir: &Path) {
    if !dir.exists() {
        return;
    }
    let _ = fs::set_permissions(dir, fs::Permissions::from_mode(0o755));
    for entry in fs::read_dir(dir).unwrap().flatten() {
        let path = entry.path();
        let _ = fs::set_permissions(&path, fs::Permissions::from_mode(0o755));
        if path.is_dir() {
            make_writable(&path);
        }
    }
}

/// The packages published together: toolgate, and its host crate, by
/// directory in the source tree.
const PACKAGES: &[(&str, &str)] = &[("toolgate", ""), ("toolgate-host", "host")];

/// The files `cargo package` would ship of `package`, relative to its
/// directory.
fn packaged_files(package: &str) -> Vec<String> {
    let list = run(cargo()
        .args(["package", "--list", "--allow-dirty", "--offline", "-p", package, "--manifest-path"])
        .arg(manifest_dir().join("Cargo.toml")));
    list.lines().map(str::to_string).collect()
}

#[test]
fn host_target_and_release() {
    let dir = scratch("cargo-host-target");
    write_user(&dir, manifest_dir());
    let triple = host_triple();
    assert_runs(&dir, &["--target", &triple]);
    assert_runs(&dir, &["--release"]);
}

/// The packaged files copied read-only below a directory whose name needs
/// quoting everywhere, built one compile at a time and many at once.
#[test]
fn read_only_source_under_an_awkward_path() {
    let root = Path::new(env!("CARGO_TARGET_TMPDIR")).join("cargo-awkward-path");
    make_writable(&root);
    let dir = scratch("cargo-awkward-path");
    let source = dir.join("my \"quoted\" dir with spaces, ünïcödé & $HOME");
    // Cargo writes some of the listed files (the VCS note, the original
    // manifest) only into the package itself.
    for (package, subdir) in PACKAGES {
        let from = manifest_dir().join(subdir);
        for file in packaged_files(package).into_iter().filter(|f| from.join(f).is_file()) {
            let to = source.join(subdir).join(&file);
            fs::create_dir_all(to.parent().unwrap()).unwrap();
            fs::copy(from.join(&file), &to).unwrap_or_else(|err| panic!("{}: {}", file, err));
        }
    }
    make_read_only(&source);
    write_user(&dir, &source);
    assert_runs(&dir, &["-j1"]);
    let _ = fs::remove_dir_all(dir.join("target"));
    assert_runs(&dir, &["-j15"]);
}

/// Both crates packaged at once (cargo resolves toolgate's dependency on
/// the host crate against the other package, offline), unpacked read-only
/// as a registry source, and a crate that names toolgate alone built from it.
#[test]
fn packaged_crates_build_read_only() {
    let anchored = ["Cargo.toml", "Cargo.toml.orig", "Cargo.lock", ".cargo_vcs_info.json"];
    for (package, shipped) in [
        (
            "toolgate",
            &[
                "README.md",
                "CHANGELOG.md",
                "LICENSE",
                "buildscript/",
                "src/",
                "core/include/",
                "core/src/",
                "tests/",
                "examples/",
            ][..],
        ),
        ("toolgate-host", &["LICENSE", "src/"][..]),
    ] {
        let files = packaged_files(package);
        for file in &files {
            let allowed = anchored.contains(&file.as_str())
                || shipped.iter().any(|s| if s.ends_with('/') { file.starts_with(s) } else { file == s });
            assert!(allowed, "{} ships {}: {:?}", package, file, files);
        }
        assert!(files.iter().any(|f| f == "LICENSE"), "{} ships no LICENSE: {:?}", package, files);
    }
    let licence = |dir: &str| fs::read_to_string(manifest_dir().join(dir).join("LICENSE")).unwrap();
    assert_eq!(licence("host"), licence(""), "host/LICENSE is a copy of LICENSE");

    let root = Path::new(env!("CARGO_TARGET_TMPDIR")).join("cargo-packaged");
    make_writable(&root);
    let dir = scratch("cargo-packaged");
    run(cargo()
        .args(["package", "--workspace", "--no-verify", "--allow-dirty", "--offline", "--manifest-path"])
        .arg(manifest_dir().join("Cargo.toml"))
        .arg("--target-dir")
        .arg(dir.join("package-target")));
    let registry = dir.join("registry");
    fs::create_dir_all(&registry).unwrap();
    let mut unpacked = Vec::new();
    for entry in fs::read_dir(dir.join("package-target").join("package")).unwrap().flatten() {
        let crate_file = entry.path();
        if crate_file.extension().map_or(true, |e| e != "crate") {
            continue;
        }
        run(Command::new("tar").arg("xzf").arg(&crate_file).arg("-C").arg(&registry));
        let name = crate_file.file_stem().unwrap().to_str().unwrap().to_string();
        // A directory source names each crate's checksum; its files go
        // unchecked when none are listed.
        let sum = run(Command::new("sha256sum").arg(&crate_file));
        let checksum = format!("{{\"files\":{{}},\"package\":\"{}\"}}", sum.split_whitespace().next().unwrap());
        fs::write(registry.join(&name).join(".cargo-checksum.json"), checksum).unwrap();
        unpacked.push(name);
    }
    unpacked.sort();
    assert_eq!(unpacked, ["toolgate-0.1.0", "toolgate-host-0.1.0"]);
    make_read_only(&registry);
    write_registry_user(&dir);
    assert_runs(&dir, &["--offline"]);
}

/// The most compilers that a logging `CXX` saw running at once, building
/// with `args`.
fn most_compilers_at_once(name: &str, args: &[&str]) -> u32 {
    let dir = scratch(&format!("cargo-jobserver-{}", name));
    let counter = dir.join("counter");
    fs::create_dir_all(&counter).unwrap();
    let cxx = dir.join("counting-c++");
    let count = format!("cd '{}' && flock lock sh -c", counter.display());
    fs::write(
        &cxx,
        format!(
            "#!/bin/sh\n\
             {count} 'n=$(($(cat now 2>/dev/null || echo 0) + 1)); echo $n > now; echo $n >> seen'\n\
             sleep 0.2\n\
             c++ \"$@\"; status=$?\n\
             {count} 'echo $(($(cat now) - 1)) > now'\n\
             exit $status\n",
            count = count
        ),
    )
    .unwrap();
    fs::set_permissions(&cxx, fs::Permissions::from_mode(0o755)).unwrap();
    write_user(&dir, manifest_dir());
    let out = cargo_in(&dir, "build").args(args).env("CXX", &cxx).output().unwrap();
    assert!(out.status.success(), "the build with {:?} failed:\n{}", args, all_output(&out));
    let seen = fs::read_to_string(counter.join("seen")).unwrap();
    seen.lines().map(|n| n.trim().parse::<u32>().unwrap()).max().unwrap()
}

/// Cargo's own jobserver hands build scripts inherited descriptors (the
/// fifo form is tested on the module itself, in tests/jobserver.rs).
#[test]
fn compilers_run_within_the_jobserver_tokens() {
    assert_eq!(most_compilers_at_once("j1", &["-j1"]), 1, "two compilers ran at once under -j1");
    assert!(most_compilers_at_once("j2", &["-j2"]) <= 2, "more than two compilers ran at once under -j2");
    // The counting works: with tokens to spare the compiles overlap.
    assert!(most_compilers_at_once("j4", &["-j4"]) >= 2, "the compiles never overlapped under -j4");
}

/// What `cargo SUBCOMMAND -v` compiled or ran for toolgate.
fn toolgate_work(command: &mut Command) -> Vec<String> {
    let out = command.arg("-v").output().unwrap();
    let text = all_output(&out);
    assert!(out.status.success(), "{:?} failed:\n{}", command, text);
    text.lines()
        .map(str::trim)
        .filter(|l| {
            l.starts_with("Compiling toolgate")
                || l.starts_with("Running") && (l.contains("--crate-name toolgate ") || l.contains("build-script-main"))
        })
        .map(str::to_string)
        .collect()
}

fn clippy_installed() -> bool {
    cargo().args(["clippy", "--version"]).output().map_or(false, |o| o.status.success())
}

fn nightly_installed() -> bool {
    Command::new("rustup").args(["run", "nightly", "rustc", "-V"]).output().map_or(false, |o| o.status.success())
}

#[test]
fn rebuilds_only_when_the_compilers_change() {
    let dir = scratch("cargo-rebuilds");
    write_user(&dir, manifest_dir());
    assert!(!toolgate_work(&mut cargo_in(&dir, "build")).is_empty(), "the first build did not build toolgate");
    if clippy_installed() {
        toolgate_work(&mut cargo_in(&dir, "clippy"));
        let again = toolgate_work(&mut cargo_in(&dir, "build"));
        assert!(again.is_empty(), "cargo build after cargo clippy rebuilt toolgate: {:?}", again);
        let again = toolgate_work(&mut cargo_in(&dir, "clippy"));
        assert!(again.is_empty(), "cargo clippy after cargo build rebuilt toolgate: {:?}", again);
    }
    let other = toolgate_work(cargo_in(&dir, "build").env("CXX", "g++"));
    assert!(
        other.iter().any(|l| l.contains("build-script-main")),
        "a new CXX did not rerun the build script: {:?}",
        other
    );
    if nightly_installed() {
        let mut nightly = Command::new("rustup");
        nightly.args(["run", "nightly", "cargo", "build", "--manifest-path"]).arg(dir.join("user").join("Cargo.toml"));
        nightly.arg("--target-dir").arg(dir.join("target"));
        for var in support::BUILD_VARIABLES.iter().chain(&["RUSTUP_TOOLCHAIN", "CARGO"]) {
            nightly.env_remove(var);
        }
        let work = toolgate_work(&mut nightly);
        assert!(
            work.iter().any(|l| l.starts_with("Compiling toolgate")),
            "the nightly did not rebuild toolgate: {:?}",
            work
        );
    }
}
