//! The C++ compilers, flags and archivers a user may configure: each builds
//! a proc-macro that rustc loads and that works, or stops toolgate's own
//! build with a message naming the cause, never a proc-macro that rustc
//! cannot load (which it reports only as "can't find crate").
#![cfg(all(target_os = "linux", target_arch = "x86_64"))]

mod support;

use std::fs;
use std::os::unix::fs::PermissionsExt;
use std::path::Path;
use support::{all_output, cargo_in, installed, scratch, write_package};

const MAIN: &str = "fn main() {\n    assert!(toolgate::cfg!(since(1.34)));\n    assert!(!toolgate::cfg!(before(1.34)));\n    println!(\"built\");\n}\n";

const STRICT: &str = "-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror";

/// Builds and runs the probe in a fresh `dir` with `vars` set; returns
/// whether it printed "built", and everything cargo and the probe printed.
fn build(dir: &Path, vars: &[(&str, &str)]) -> (bool, String) {
    write_package(&dir.join("user"), "compiler-probe", MAIN);
    let mut command = cargo_in(dir, "run");
    command.arg("--quiet").envs(vars.iter().copied());
    let out = command.output().expect("cannot run cargo");
    let built = out.status.success() && String::from_utf8_lossy(&out.stdout).contains("built");
    (built, all_output(&out))
}

/// A case: its name, the programs it needs installed, its variables.
type Case<'a> = (&'a str, &'a [&'a str], &'a [(&'a str, &'a str)]);

/// Runs `check` for each case on its own thread, in its own directory, and
/// reports every case that failed at once.
fn each_case<F: Fn(&Path, &[(&str, &str)]) -> Option<String> + Sync>(group: &str, cases: &[Case], check: F) {
    let failures: Vec<String> = std::thread::scope(|scope| {
        let threads: Vec<_> = cases
            .iter()
            .filter(|(_, tools, _)| tools.iter().all(|tool| installed(tool)))
            .map(|(name, _, vars)| {
                let check = &check;
                scope.spawn(move || {
                    let dir = scratch(&format!("{}-{}", group, name));
                    check(&dir, vars).map(|why| format!("{} ({:?}): {}", name, vars, why))
                })
            })
            .collect();
        threads.into_iter().filter_map(|t| t.join().unwrap()).collect()
    });
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

#[test]
fn configured_compilers_build_a_working_proc_macro() {
    let cases: &[Case] = &[
        ("gxx", &["g++"], &[("CXX", "g++")]),
        ("clangxx", &["clang++"], &[("CXX", "clang++")]),
        ("libcxx", &["clang++"], &[("CXX", "clang++"), ("CXXFLAGS", "-stdlib=libc++")]),
        ("clang-cl", &["clang-cl-14"], &[("CXX", "clang-cl-14")]),
        ("clang-cl-strict", &["clang-cl-14"], &[("CXX", "clang-cl-14"), ("CXXFLAGS", "/W4 /WX")]),
        ("clang-cl-llvm-ar", &["clang-cl-14", "llvm-ar-14"], &[("CXX", "clang-cl-14"), ("AR", "llvm-ar-14")]),
        // The warnings users turn on for their own C++ code, as errors.
        ("strict-gxx", &["g++"], &[("CXX", "g++"), ("CXXFLAGS", STRICT)]),
        ("strict-clangxx", &["clang++"], &[("CXX", "clang++"), ("CXXFLAGS", STRICT)]),
        // Flags that cannot work inside rustc's process are overridden.
        ("asan", &[], &[("CXXFLAGS", "-fsanitize=address")]),
        ("ubsan", &["clang++"], &[("CXX", "clang++"), ("CXXFLAGS", "-fsanitize=undefined")]),
        ("lto-gxx", &["g++"], &[("CXX", "g++"), ("CXXFLAGS", "-flto")]),
        ("lto-clang", &["clang++"], &[("CXX", "clang++"), ("CXXFLAGS", "-flto=thin")]),
        // toolgate's own -std comes last.
        ("old-std", &[], &[("CXXFLAGS", "-std=c++11")]),
        // A wrapper with the compiler as its argument.
        ("wrapper", &["env"], &[("CXX", "env LC_ALL=C g++")]),
        // The host's own variables win over a cross compiler in CXX.
        ("host-cxx", &["aarch64-linux-gnu-g++"], &[("CXX", "aarch64-linux-gnu-g++"), ("HOST_CXX", "g++")]),
        (
            "triple-cxx",
            &["aarch64-linux-gnu-g++"],
            &[
                ("CXX", "aarch64-linux-gnu-g++"),
                ("HOST_CXX", "aarch64-linux-gnu-g++"),
                ("CXX_x86_64_unknown_linux_gnu", "g++"),
            ],
        ),
        (
            "triple-hyphen-cxx",
            &["aarch64-linux-gnu-g++"],
            &[("CXX_x86_64-unknown-linux-gnu", "g++"), ("CXX_x86_64_unknown_linux_gnu", "aarch64-linux-gnu-g++")],
        ),
        ("host-flags", &[], &[("CXXFLAGS", "-std=c++11 -fno-such-flag"), ("HOST_CXXFLAGS", "-Wall")]),
        ("host-ar", &[], &[("AR", "no-such-ar"), ("HOST_AR", "ar")]),
    ];
    each_case("compiler", cases, |dir, vars| {
        let (built, text) = build(dir, vars);
        if built {
            None
        } else {
            Some(text)
        }
    });
}

/// A `CXX` that is as a whole an existing path is one program, spaces and
/// all.
#[test]
fn compiler_path_with_spaces() {
    let dir = scratch("compiler-path-with-spaces");
    let tools = dir.join("my tools");
    fs::create_dir_all(&tools).unwrap();
    let cxx = tools.join("g++");
    fs::write(&cxx, "#!/bin/sh\nexec c++ \"$@\"\n").unwrap();
    fs::set_permissions(&cxx, fs::Permissions::from_mode(0o755)).unwrap();
    let (built, text) = build(&dir, &[("CXX", cxx.to_str().unwrap())]);
    assert!(built, "{}", text);
}

/// A known wrapper in front of the compiler: the compiler behind it tells
/// the family (clang-cl would reject GNU-style options).
#[test]
fn wrapper_in_front_of_the_compiler() {
    if !installed("clang-cl-14") {
        return;
    }
    let dir = scratch("compiler-sccache-wrapper");
    let wrapper = dir.join("sccache");
    let used = dir.join("used");
    fs::write(&wrapper, format!("#!/bin/sh\ntouch '{}'\nexec \"$@\"\n", used.display())).unwrap();
    fs::set_permissions(&wrapper, fs::Permissions::from_mode(0o755)).unwrap();
    let cxx = format!("{} clang-cl-14", wrapper.display());
    let (built, text) = build(&dir, &[("CXX", &cxx)]);
    assert!(built, "{}", text);
    assert!(used.exists(), "the wrapper did not run");
}

/// What fails stops toolgate's build with a message that names the cause.
#[test]
fn unusable_compilers_fail_at_toolgate_with_the_cause() {
    let cases: &[Case] = &[
        ("aarch64", &["aarch64-linux-gnu-g++"], &[("CXX", "aarch64-linux-gnu-g++")]),
        ("mingw", &["x86_64-w64-mingw32-g++"], &[("CXX", "x86_64-w64-mingw32-g++")]),
        // Coverage counters need a runtime the proc-macro does not link.
        ("gcov", &[], &[("CXXFLAGS", "-fprofile-arcs")]),
    ];
    let expected: &[(&str, &[&str])] = &[
        ("aarch64", &["makes ELF objects for AArch64", "(from CXX)", "HOST_CXX or CXX_x86_64_unknown_linux_gnu"]),
        ("mingw", &["makes COFF (Windows) objects for x86-64", "HOST_CXX"]),
        ("gcov", &["undefined symbol", "__gcov"]),
    ];
    each_case("unusable", cases, |dir, vars| {
        let name = dir.file_name().unwrap().to_str().unwrap().trim_start_matches("unusable-");
        let phrases = expected.iter().find(|e| e.0 == name).unwrap().1;
        let (built, text) = build(dir, vars);
        if built {
            return Some(String::from("the build succeeded"));
        }
        if text.contains("can't find crate") {
            return Some(format!("rustc could not load the proc-macro:\n{}", text));
        }
        phrases
            .iter()
            .find(|phrase| !text.contains(*phrase))
            .map(|missing| format!("the message lacks {:?}:\n{}", missing, text))
    });
}
