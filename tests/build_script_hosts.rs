//! The build script run as cargo runs it, for hosts and setups this machine
//! is not: a Windows machine with Visual Studio installed (simulated by an
//! installation tree whose `cl.exe` runs clang-cl), 32-bit hosts, archivers
//! behind wrappers and beside a compiler named by its path, the flags
//! variables, and the jobs it plans for. It builds a small core of its own
//! that includes no headers, so that any compiler here can build it for any
//! of these hosts.
#![cfg(all(target_os = "linux", target_arch = "x86_64"))]

mod support;

use std::collections::HashMap;
use std::fs;
use std::io::Write;
use std::os::unix::fs::{symlink, PermissionsExt};
use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use std::sync::Mutex;
use support::{all_output, installed, kept, rustc, scratch};

/// The build script, compiled once for these tests, with `--cfg test`:
/// outside Windows only that compiles the MSVC finder in.
fn build_script() -> PathBuf {
    static SCRIPT: Mutex<Option<PathBuf>> = Mutex::new(None);
    let mut script = SCRIPT.lock().unwrap();
    if script.is_none() {
        let path = kept("build-script-hosts").join("build-script-main");
        support::run(
            rustc()
                .args(["--edition=2021", "--crate-type=bin", "--crate-name=build_script_main", "--cfg=test", "-o"])
                .arg(&path)
                .arg(support::manifest_dir().join("buildscript").join("main.rs")),
        );
        *script = Some(path);
    }
    script.clone().unwrap()
}

/// An executable shell script at `path`.
fn script(path: &Path, body: &str) {
    fs::create_dir_all(path.parent().unwrap()).unwrap();
    fs::write(path, format!("#!/bin/sh\n{}\n", body)).unwrap();
    fs::set_permissions(path, fs::Permissions::from_mode(0o755)).unwrap();
}

/// A package root in `dir` whose core is `sources` (file names, in one
/// layer's directory), each a function and nothing else; `entry.cpp` is one
/// the build compiles at -O1.
fn package(dir: &Path, sources: &[&str]) -> PathBuf {
    let root = dir.join("package");
    let layer = root.join("core").join("src").join("macros");
    fs::create_dir_all(root.join("core").join("include")).unwrap();
    fs::create_dir_all(&layer).unwrap();
    for (number, name) in sources.iter().enumerate() {
        let code = format!("extern \"C\" int toolgate_probe{}(int x) {{ return x + {}; }}\n", number, number);
        fs::write(layer.join(name), code).unwrap();
    }
    root
}

/// A directory for `PATH` holding only `tools` (links to the installed
/// ones), so that no other compiler or archiver is found.
fn tools_dir(dir: &Path, tools: &[&str]) -> PathBuf {
    let bin = dir.join("bin");
    fs::create_dir_all(&bin).unwrap();
    for tool in tools {
        let path = Path::new("/usr/bin").join(tool);
        symlink(&path, bin.join(tool)).unwrap();
    }
    bin
}

/// What one run of the build script left.
struct Run {
    output: Output,
    out_dir: PathBuf,
}

impl Run {
    fn text(&self) -> String {
        all_output(&self.output)
    }

    /// The object files it compiled.
    fn objects(&self) -> Vec<PathBuf> {
        let mut objects = Vec::new();
        for entry in fs::read_dir(&self.out_dir).unwrap() {
            let path = entry.unwrap().path();
            let name = path.file_name().unwrap().to_string_lossy().into_owned();
            if name.starts_with("toolgate_core") && (name.ends_with(".o") || name.ends_with(".obj")) {
                objects.push(path);
            }
        }
        objects
    }

    fn assert_built(&self, library: &str) {
        assert!(self.output.status.success(), "the build script failed:\n{}", self.text());
        assert!(self.out_dir.join(library).is_file(), "no {} in {:?}:\n{}", library, self.out_dir, self.text());
        let stdout = String::from_utf8_lossy(&self.output.stdout);
        assert!(stdout.contains("cargo:rustc-link-lib=static=toolgate_core"), "{}", stdout);
    }

    fn assert_fails_with(&self, phrases: &[&str]) {
        let text = self.text();
        assert!(!self.output.status.success(), "the build script succeeded:\n{}", text);
        for phrase in phrases {
            assert!(text.contains(phrase), "the message lacks {:?}:\n{}", phrase, text);
        }
    }
}

/// Runs the build script for `package` as cargo would for a build on
/// `host`, with `vars` and none of the outer build's compiler variables.
fn run(dir: &Path, package: &Path, host: &str, vars: &[(&str, &str)]) -> Run {
    let out_dir = dir.join("out");
    fs::create_dir_all(&out_dir).unwrap();
    let mut command = Command::new(build_script());
    for var in support::BUILD_VARIABLES {
        command.env_remove(var);
    }
    for var in ["NUM_JOBS", "VCINSTALLDIR", "VCToolsInstallDir", "ProgramFiles(x86)", "ProgramFiles"] {
        command.env_remove(var);
    }
    command
        .env("HOST", host)
        .env("TARGET", host)
        .env("OUT_DIR", &out_dir)
        .env("CARGO_MANIFEST_DIR", package)
        // What the version text says matters only to the real core.
        .env("RUSTC", "/bin/echo")
        .envs(vars.iter().copied());
    Run { output: command.output().unwrap(), out_dir }
}

/// The installer's `vswhere.exe` below `root` (standing for
/// `%ProgramFiles(x86)%`), as Microsoft documents it: it lists the
/// registered installations (`register`) in its text format, in no
/// particular order, only those with the component `-requires` names,
/// previews only with `-prerelease`, the newest alone with `-latest`. It
/// logs its arguments to `<log>.vswhere`. A file `old` beside it makes it a
/// vswhere before 2.5.2, which refuses `-utf8`; without `-utf8` it prints
/// paths in the console's code page (CP850); a file `fail` makes it fail
/// with that text on its standard error and exit code 5.
fn vswhere(root: &Path, log: &Path) -> PathBuf {
    let installer = root.join("Microsoft Visual Studio").join("Installer");
    let vswhere = installer.join("vswhere.exe");
    let dir = installer.display();
    script(
        &vswhere,
        &format!(
            r#"echo "$*" >> '{log}.vswhere'
utf8=0 pre=0 latest=0 requires=
while [ $# -gt 0 ]; do
  case "$1" in
    -utf8) [ -f '{dir}/old' ] && {{ echo 'Error 0x57: Unknown parameter: utf8' >&2; exit 87; }}; utf8=1 ;;
    -prerelease) pre=1 ;;
    -latest) latest=1 ;;
    -requires) shift; requires=$1 ;;
    -products|-format|-property) shift ;;
    -nologo) ;;
    *) echo "Error 0x57: Unknown parameter: $1" >&2; exit 87 ;;
  esac
  shift
done
[ -f '{dir}/fail' ] && {{ cat '{dir}/fail' >&2; exit 5; }}
[ -f '{dir}/instances' ] || exit 0
matching() {{
  sort -t'|' -k3,3V '{dir}/instances' | while IFS='|' read -r id path version prerelease components; do
    [ "$prerelease" = 1 ] && [ $pre = 0 ] && continue
    case ",$components," in *",$requires,"*) echo "$id|$path|$version|$prerelease" ;; esac
  done
}}
if [ $latest = 1 ]; then matching | tail -n 1; else matching; fi | while IFS='|' read -r id path version prerelease; do
  printf 'instanceId: %s\ninstallDate: 2024-01-01T00:00:00Z\ninstallationPath: %s\ninstallationVersion: %s\nisPrerelease: %s\n\n' "$id" "$path" "$version" "$prerelease"
done | if [ $utf8 = 1 ]; then cat; else iconv -f UTF-8 -t CP850; fi"#,
            log = log.display(),
            dir = dir
        ),
    );
    vswhere
}

/// Registers an installation at `path` with vswhere below `root`: its
/// version, whether it is a preview, and its components (short names after
/// `Microsoft.VisualStudio.Component.VC.Tools.`).
fn register(root: &Path, path: &Path, version: &str, prerelease: bool, components: &[&str]) {
    let installer = root.join("Microsoft Visual Studio").join("Installer");
    fs::create_dir_all(&installer).unwrap();
    let mut file = fs::OpenOptions::new().create(true).append(true).open(installer.join("instances")).unwrap();
    let components: Vec<String> =
        components.iter().map(|c| format!("Microsoft.VisualStudio.Component.VC.Tools.{}", c)).collect();
    let id = format!("{:08x}", version.len() * 31 + path.as_os_str().len());
    writeln!(file, "{}|{}|{}|{}|{}", id, path.display(), version, u8::from(prerelease), components.join(",")).unwrap();
}

/// An installation's tools below `install` (its `VC` directory): the
/// default toolset file naming `version` (none if `None`), and for each of
/// `hosts` (as `HostX64/x86`) a `cl.exe` and `lib.exe` of tools `version`
/// that log their path, their `PATH` and arguments to `log`, and run
/// clang-cl and llvm-lib (making objects of the target directory's
/// machine). Returns the tools' directory.
fn msvc_tools(install: &Path, default: Option<&str>, version: &str, hosts: &[&str], log: &Path) -> PathBuf {
    let build = install.join("VC").join("Auxiliary").join("Build");
    fs::create_dir_all(&build).unwrap();
    if let Some(default) = default {
        fs::write(build.join("Microsoft.VCToolsVersion.default.txt"), format!("{}\r\n", default)).unwrap();
    }
    let tools = install.join("VC").join("Tools").join("MSVC").join(version);
    for host in hosts {
        let bin = tools.join("bin").join(host);
        let machine = if host.ends_with("x86") { "-m32" } else { "-m64" };
        let log = log.display();
        let logged = format!("echo \"$0 PATH=$PATH $*\" >> '{}'", log);
        // The source comes last; a Unix path would read to clang-cl as an
        // option (/work... as /w), which a Windows path does not.
        let compile = format!("exec clang-cl-14 {} \"${{@:1:$#-1}}\" -- \"${{@: -1}}\"", machine);
        script(&bin.join("cl.exe"), &format!("{}\nexec bash -c '{}' cl.exe \"$@\"", logged, compile));
        script(&bin.join("lib.exe"), &format!("{}\nexec llvm-lib-14 \"$@\"", logged));
    }
    tools
}

/// Visual Studio's layout below `root` (standing for `%ProgramFiles(x86)%`):
/// vswhere, and the release `installation` (as `2022/BuildTools`) with the
/// x64/x86 C++ tools of `version` for each of `hosts`, registered with it.
fn visual_studio(root: &Path, installation: &str, version: &str, hosts: &[&str], log: &Path) -> PathBuf {
    vswhere(root, log);
    let install = root.join("Microsoft Visual Studio").join(installation);
    let release = if installation.starts_with("2019") { "16.11.34601.136" } else { "17.8.34330.188" };
    register(root, &install, release, false, &["x86.x64"]);
    msvc_tools(&install, Some(version), version, hosts, log)
}

/// Whether every one of `programs` is on the PATH; if not, says that the
/// test (or the part of it `skipped` names) is skipped.
fn all_installed(skipped: &str, programs: &[&str]) -> bool {
    let all = programs.iter().all(|program| installed(program));
    if !all {
        eprintln!("skipped{}: {} are not both installed", skipped, programs.join(" and "));
    }
    all
}

fn lines(path: &Path) -> Vec<String> {
    fs::read_to_string(path).unwrap_or_default().lines().map(String::from).collect()
}

/// The program each logged line ran.
fn programs(log: &Path) -> Vec<String> {
    lines(log).iter().map(|line| line.split(" PATH=").next().unwrap().to_string()).collect()
}

#[test]
fn msvc_found_without_a_developer_prompt() {
    if !all_installed("", &["clang-cl-14", "llvm-lib-14"]) {
        return;
    }
    let base = scratch("msvc-found");
    let root = base.join("Program Files (x86)");
    let installed_log = base.join("installed.log");
    let tools = visual_studio(&root, "2022/BuildTools", "14.38.33130", &["HostX64/x64", "HostX64/x86"], &installed_log);
    // A developer prompt's installation, elsewhere.
    let prompt_root = base.join("prompt");
    let prompt_log = base.join("prompt.log");
    let prompt_tools = visual_studio(&prompt_root, "2019/Community", "14.29.30133", &["HostX64/x64"], &prompt_log);
    let root_text = root.to_str().unwrap();
    let prompt_vc = prompt_root.join("Microsoft Visual Studio/2019/Community/VC");

    // (case, host, variables, the cl.exe that must compile)
    type MsvcCase<'a> = (&'a str, &'a str, Vec<(&'a str, &'a str)>, PathBuf);
    let cases: &[MsvcCase] = &[
        (
            "vswhere",
            "x86_64-pc-windows-msvc",
            vec![("ProgramFiles(x86)", root_text), ("PROCESSOR_ARCHITECTURE", "AMD64")],
            tools.join("bin/HostX64/x64/cl.exe"),
        ),
        // A 32-bit host on 64-bit Windows: the x64-hosted compiler for x86.
        (
            "i686",
            "i686-pc-windows-msvc",
            vec![
                ("ProgramFiles(x86)", root_text),
                ("PROCESSOR_ARCHITEW6432", "AMD64"),
                ("PROCESSOR_ARCHITECTURE", "x86"),
            ],
            tools.join("bin/HostX64/x86/cl.exe"),
        ),
        // Without the machine's variables every Host directory is tried.
        (
            "program-files",
            "x86_64-pc-windows-msvc",
            vec![("ProgramFiles", root_text)],
            tools.join("bin/HostX64/x64/cl.exe"),
        ),
        // A developer prompt's tools win over the latest installation.
        (
            "vcinstalldir",
            "x86_64-pc-windows-msvc",
            vec![("ProgramFiles(x86)", root_text), ("VCINSTALLDIR", prompt_vc.to_str().unwrap())],
            prompt_tools.join("bin/HostX64/x64/cl.exe"),
        ),
        (
            "vctoolsinstalldir",
            "x86_64-pc-windows-msvc",
            vec![("ProgramFiles(x86)", root_text), ("VCToolsInstallDir", prompt_tools.to_str().unwrap())],
            prompt_tools.join("bin/HostX64/x64/cl.exe"),
        ),
    ];
    for (case, host, vars, cl) in cases {
        let dir = base.join(case);
        let _ = fs::remove_file(&installed_log);
        let _ = fs::remove_file(&prompt_log);
        let package = package(&dir, &["entry.cpp", "lib.cpp"]);
        let run = run(&dir, &package, host, vars);
        run.assert_built("toolgate_core.lib");
        let log = if cl.starts_with(&prompt_root) { &prompt_log } else { &installed_log };
        let ran = programs(log);
        let lib = cl.with_file_name("lib.exe").display().to_string();
        assert!(
            ran.len() == 3 && ran[..2].iter().all(|p| *p == cl.display().to_string()) && ran[2] == lib,
            "{}: expected two compiles by {:?} and an archive by {}, got {:?}\n{}",
            case,
            cl,
            lib,
            ran,
            run.text()
        );
        // A cross compiler loads the libraries of the tools native to the
        // machine: their directory comes first on its PATH.
        let native = cl.parent().unwrap().parent().unwrap().join("x64");
        for line in lines(log) {
            let path = line.split(" PATH=").nth(1).unwrap();
            assert!(path.starts_with(&format!("{}:", native.display())), "{}: {}", case, line);
        }
    }
    let asked = lines(&base.join("installed.log.vswhere"));
    assert!(
        asked.iter().all(|a| a
            == "-utf8 -prerelease -products * -requires Microsoft.VisualStudio.Component.VC.Tools.x86.x64 -format text -nologo"),
        "{:?}",
        asked
    );
}

/// Every installation vswhere lists is tried, as rustc finds its linker:
/// releases before previews, each newest first, skipping those whose
/// default toolset file is missing or names tools that are not there; the
/// list is read as UTF-8 (`-utf8`, or without it from a vswhere that
/// refuses it); vswhere's own failure and a missing component are named.
#[test]
fn msvc_installations_as_rustc_finds_them() {
    if !all_installed("", &["clang-cl-14", "llvm-lib-14", "iconv"]) {
        return;
    }
    let base = scratch("msvc-installations");
    let host_x64 = "x86_64-pc-windows-msvc";
    // (case, installations as (directory, version, preview, default toolset
    // file, tools there), vswhere's state, host, the installation that must
    // compile or the phrases of the failure)
    type Installation<'a> = (&'a str, &'a str, bool, Option<&'a str>, bool);
    type Case<'a> = (&'a str, &'a [Installation<'a>], Option<&'a str>, &'a str, Result<&'a str, &'a [&'a str]>);
    let cases: &[Case] = &[
        (
            "non-ascii-path",
            &[("Développement (outils)/VS 2022", "17.8.34330.188", false, Some("14.38.33130"), true)],
            None,
            host_x64,
            Ok("Développement (outils)/VS 2022"),
        ),
        (
            "vswhere-before-2.5.2",
            &[("2022/BuildTools", "17.8.34330.188", false, Some("14.38.33130"), true)],
            Some("old"),
            host_x64,
            Ok("2022/BuildTools"),
        ),
        (
            "newest-first",
            &[
                ("2022/Old", "17.9.34607.119", false, Some("14.39.33519"), true),
                ("2019/Community", "16.11.34601.136", false, Some("14.29.30133"), true),
                ("2022/New", "17.10.34916.146", false, Some("14.40.33807"), true),
            ],
            None,
            host_x64,
            Ok("2022/New"),
        ),
        (
            "newest-without-its-tools",
            &[
                ("2022/NoDefault", "17.10.34916.146", false, None, true),
                ("2022/Missing", "17.9.34607.119", false, Some("14.39.33519"), false),
                ("2019/Community", "16.11.34601.136", false, Some("14.29.30133"), true),
            ],
            None,
            host_x64,
            Ok("2019/Community"),
        ),
        (
            "release-before-preview",
            &[
                ("2022/Preview", "17.11.35017.193", true, Some("14.41.33923"), true),
                ("2022/BuildTools", "17.8.34330.188", false, Some("14.38.33130"), true),
            ],
            None,
            host_x64,
            Ok("2022/BuildTools"),
        ),
        (
            "preview-only",
            &[("2022/Preview", "17.11.35017.193", true, Some("14.41.33923"), true)],
            None,
            host_x64,
            Ok("2022/Preview"),
        ),
        (
            "vswhere-fails",
            &[("2022/BuildTools", "17.8.34330.188", false, Some("14.38.33130"), true)],
            Some("fail"),
            host_x64,
            Err(&["vswhere.exe failed", "5", "Access is denied."]),
        ),
        (
            "no-arm64-tools",
            &[("2022/BuildTools", "17.8.34330.188", false, Some("14.38.33130"), true)],
            None,
            "aarch64-pc-windows-msvc",
            Err(&[
                "no Visual Studio installation has the MSVC ARM64 build tools",
                "Microsoft.VisualStudio.Component.VC.Tools.ARM64",
                "and its component \"MSVC ARM64 build tools\"",
            ]),
        ),
        (
            "none-with-its-tools",
            &[("2022/NoDefault", "17.10.34916.146", false, None, true)],
            None,
            host_x64,
            Err(&["has the tools its", "Microsoft.VCToolsVersion.default.txt names", "2022/NoDefault"]),
        ),
    ];
    for (case, installations, state, host, expected) in cases {
        let dir = base.join(case);
        let root = dir.join("Program Files (x86)");
        let log = dir.join("installed.log");
        vswhere(&root, &log);
        let installer = root.join("Microsoft Visual Studio/Installer");
        if let Some(state) = state {
            fs::write(installer.join(state), "Access is denied.\r\n").unwrap();
        }
        for (name, version, preview, default, present) in *installations {
            let install = root.join("Microsoft Visual Studio").join(name);
            register(&root, &install, version, *preview, &["x86.x64"]);
            let tools = if *present { *default } else { Some("14.0.0") };
            msvc_tools(&install, *default, tools.unwrap_or("14.30.30705"), &["HostX64/x64"], &log);
        }
        let package = package(&dir, &["entry.cpp"]);
        let vars = [("ProgramFiles(x86)", root.to_str().unwrap()), ("PROCESSOR_ARCHITECTURE", "AMD64")];
        let run = run(&dir, &package, host, &vars);
        match expected {
            Ok(installation) => {
                run.assert_built("toolgate_core.lib");
                let chosen = root.join("Microsoft Visual Studio").join(installation);
                let ran = programs(&log);
                assert!(
                    !ran.is_empty() && ran.iter().all(|p| p.starts_with(&chosen.display().to_string())),
                    "{}: expected the tools of {:?}, ran {:?}\n{}",
                    case,
                    chosen,
                    ran,
                    run.text()
                );
            }
            Err(phrases) => run.assert_fails_with(phrases),
        }
    }
}

#[test]
fn msvc_missing_says_what_to_install() {
    let dir = scratch("msvc-missing");
    let package = package(&dir, &["entry.cpp"]);
    let empty = dir.join("Program Files (x86)");
    fs::create_dir_all(&empty).unwrap();
    let path = tools_dir(&dir, &[]);
    let vars = [("ProgramFiles(x86)", empty.to_str().unwrap()), ("PATH", path.to_str().unwrap())];
    run(&dir, &package, "x86_64-pc-windows-msvc", &vars).assert_fails_with(&[
        "no C++ compiler: cannot run `cl.exe`",
        "no Visual Studio installation with the C++ tools was found",
        "Visual Studio Build Tools",
        "Desktop development with C++",
        "CXX",
    ]);
}

/// Fails unless the object file at `path` is for a 32-bit x86 host: its ELF
/// header says ELFCLASS32 and e_machine EM_386.
fn assert_i686_elf(path: &Path) {
    let header = fs::read(path).unwrap();
    assert_eq!((header[4], header[18], header[19]), (1, 3, 0), "{:?}", path);
}

#[test]
fn i686_host_gets_32_bit_objects_from_the_default_compiler() {
    let dir = scratch("i686-default");
    let package = package(&dir, &["entry.cpp", "lib.cpp"]);
    let run = run(&dir, &package, "i686-unknown-linux-gnu", &[]);
    run.assert_built("libtoolgate_core.a");
    let objects = run.objects();
    assert_eq!(objects.len(), 2);
    for object in objects {
        assert_i686_elf(&object);
    }
}

/// A plain `ar` is asked not to load its LTO plugin (`--plugin /dev/null`,
/// which GNU ar and llvm-ar take); an `ar` that refuses the option is run
/// again without it, and the archive is built either way.
#[test]
fn plain_ar_without_its_plugin_where_it_takes_the_option() {
    let base = scratch("ar-plugin");
    for (case, refuses) in [("takes-it", false), ("refuses-it", true)] {
        let dir = base.join(case);
        let log = dir.join("ar.log");
        let ar = dir.join("tools").join("ar");
        let refuse = if refuses {
            "[ \"$1\" = --plugin ] && { echo 'ar: unrecognized option --plugin' >&2; exit 1; }\n"
        } else {
            ""
        };
        script(&ar, &format!("echo \"$*\" >> '{}'\n{}exec /usr/bin/ar \"$@\"", log.display(), refuse));
        let package = package(&dir, &["entry.cpp"]);
        run(&dir, &package, "x86_64-unknown-linux-gnu", &[("AR", ar.to_str().unwrap())])
            .assert_built("libtoolgate_core.a");
        let calls = lines(&log);
        let expected_calls = if refuses { 2 } else { 1 };
        assert_eq!(calls.len(), expected_calls, "{}: {:?}", case, calls);
        assert!(calls[0].starts_with("--plugin /dev/null crs "), "{}: {:?}", case, calls);
        assert!(
            calls[calls.len() - 1].contains("crs ") && (!refuses || !calls[1].contains("--plugin")),
            "{}: {:?}",
            case,
            calls
        );
    }
}

#[test]
fn clang_cl_archiver_behind_a_wrapper_and_beside_its_path() {
    if !all_installed("", &["clang-cl-14", "llvm-ar-14"]) {
        return;
    }
    let dir = scratch("clang-cl-archiver");
    // Only the versioned tools on the PATH, and a wrapper.
    let path = tools_dir(&dir, &["clang-cl-14", "llvm-ar-14"]);
    script(&path.join("ccache"), "exec \"$@\"");
    let path = path.to_str().unwrap();
    let llvm = "/usr/lib/llvm-14/bin/clang-cl";
    let cases: &[(&str, &[(&str, &str)])] =
        &[("wrapper", &[("CXX", "ccache clang-cl-14")]), ("full-path", &[("CXX", llvm)])];
    for (case, vars) in cases {
        if vars[0].1 == llvm && !Path::new(llvm).exists() {
            continue;
        }
        let dir = dir.join(case);
        let package = package(&dir, &["entry.cpp"]);
        let mut vars = vars.to_vec();
        vars.push(("PATH", path));
        run(&dir, &package, "x86_64-unknown-linux-gnu", &vars).assert_built("libtoolgate_core.a");
    }
    let dir = dir.join("missing-ar");
    let package = package(&dir, &["entry.cpp"]);
    run(&dir, &package, "x86_64-unknown-linux-gnu", &[("AR", "no-such-ar")])
        .assert_fails_with(&["cannot run the archiver `no-such-ar", "(from AR)"]);
}

#[test]
fn flags_variables_and_compiler_origins() {
    let dir = scratch("flags-variables");
    let package = package(&dir, &["entry.cpp"]);
    // An empty HOST_CXXFLAGS is a value: it replaces CXXFLAGS.
    let run_with = |case: &str, vars: &[(&str, &str)]| run(&dir.join(case), &package, "x86_64-unknown-linux-gnu", vars);
    run_with("empty-host-flags", &[("CXXFLAGS", "-fno-such-flag"), ("HOST_CXXFLAGS", "")])
        .assert_built("libtoolgate_core.a");
    run_with("missing-cxx", &[("CXX", "g++-99")]).assert_fails_with(&["cannot run `g++-99` (from CXX)"]);
    run_with("missing-host-cxx", &[("CXX", "g++"), ("HOST_CXX", "g++-99")])
        .assert_fails_with(&["cannot run `g++-99` (from HOST_CXX)"]);
    if installed("clang++") {
        // A cross compiler in CXX: GCC's for AArch64 rejects -m64, so it
        // gets none, and its objects are named as AArch64's.
        let cross = dir.join("tools").join("aarch64-linux-gnu-g++");
        script(
            &cross,
            "for arg; do [ \"$arg\" = -m64 ] && { echo 'unrecognized option -m64' >&2; exit 1; }; done\n\
             exec clang++ --target=aarch64-linux-gnu \"$@\"",
        );
        run_with("cross-compiler", &[("CXX", cross.to_str().unwrap())]).assert_fails_with(&[
            "makes ELF objects for AArch64",
            "(from CXX)",
            "HOST_CXX or CXX_x86_64_unknown_linux_gnu",
        ]);
        run_with("target-flag", &[("CXX", "clang++"), ("CXXFLAGS", "--target=aarch64-linux-gnu")]).assert_fails_with(
            &["makes ELF objects for AArch64", "the flags in CXXFLAGS (`--target=aarch64-linux-gnu`)", "HOST_CXXFLAGS"],
        );
    }
}

/// A fifo jobserver in `dir` holding `tokens` tokens, and its MAKEFLAGS.
fn fifo_jobserver(dir: &Path, tokens: usize) -> (fs::File, String) {
    let fifo = dir.join("fifo");
    support::run(Command::new("mkfifo").arg(&fifo));
    let mut server = fs::OpenOptions::new().read(true).write(true).open(&fifo).unwrap();
    server.write_all(&vec![b'+'; tokens]).unwrap();
    (server, format!("-j --jobserver-auth=fifo:{}", fifo.display()))
}

/// The sources are split for the compilers that can run now: the
/// jobserver's free tokens and the implicit one, at least one unit per
/// optimisation level, at most NUM_JOBS.
#[test]
fn units_planned_for_the_jobs_that_can_run() {
    // Names whose compile cost the planner knows: two at -O1, six at -Og.
    let sources =
        ["attr.cpp", "constfn.cpp", "date.cpp", "entry.cpp", "error.cpp", "expand.cpp", "expr.cpp", "token.cpp"];
    // (case, NUM_JOBS, tokens in a jobserver or none, units at least, at most)
    let cases: &[(&str, &str, Option<usize>, usize, usize)] = &[
        ("no-jobserver", "8", None, 4, 8),
        ("one-job", "1", None, 2, 2),
        ("no-tokens", "8", Some(0), 2, 2),
        ("two-tokens", "8", Some(2), 3, 3),
    ];
    let mut counts = HashMap::new();
    for (case, jobs, tokens, _, _) in cases {
        let dir = scratch(&format!("units-{}", case));
        let package = package(&dir, &sources);
        let mut vars = vec![("NUM_JOBS", *jobs)];
        let server = tokens.map(|tokens| fifo_jobserver(&dir, tokens));
        if let Some((_, makeflags)) = &server {
            vars.push(("CARGO_MAKEFLAGS", makeflags));
        }
        let run = run(&dir, &package, "x86_64-unknown-linux-gnu", &vars);
        run.assert_built("libtoolgate_core.a");
        counts.insert(*case, run.objects().len());
    }
    for (case, _, _, least, most) in cases {
        assert!((*least..=*most).contains(&counts[case]), "{}: {:?}", case, counts);
    }
}

/// The real core needs no system header, so it builds where only a compiler
/// is installed: for an i686 host with the default `c++` and no multilib
/// headers, and with a Visual Studio `cl.exe` found by vswhere and no
/// `INCLUDE` (clang-cl ignoring its standard include paths stands for it).
#[test]
fn the_real_core_builds_with_no_headers_for_i686_and_msvc() {
    let rustc = std::env::var("RUSTC").unwrap_or_else(|_| "rustc".into());
    let base = scratch("real-core");

    let dir = base.join("i686");
    let i686 = run(&dir, support::manifest_dir(), "i686-unknown-linux-gnu", &[("RUSTC", &rustc)]);
    i686.assert_built("libtoolgate_core.a");
    for object in i686.objects() {
        assert_i686_elf(&object);
    }

    if !all_installed(" the MSVC case", &["clang-cl-14", "llvm-lib-14"]) {
        return;
    }
    let root = base.join("Program Files (x86)");
    let log = base.join("installed.log");
    let tools = visual_studio(&root, "2022/BuildTools", "14.38.33130", &["HostX64/x64"], &log);
    let dir = base.join("msvc");
    let vars = [
        ("RUSTC", rustc.as_str()),
        ("ProgramFiles(x86)", root.to_str().unwrap()),
        ("PROCESSOR_ARCHITECTURE", "AMD64"),
        ("CXXFLAGS", "/X"),
    ];
    let msvc = run(&dir, support::manifest_dir(), "x86_64-pc-windows-msvc", &vars);
    msvc.assert_built("toolgate_core.lib");
    assert!(programs(&log).contains(&tools.join("bin/HostX64/x64/cl.exe").display().to_string()), "{}", msvc.text());
}

/// The build script as a Windows machine compiles it (its jobserver's
/// semaphore, the MSVC finder), without a warning: checked against a
/// Windows standard library, the current compiler's or Debian's rustc's
/// (`libstd-rust-dev-windows`); said to be skipped where there is none.
#[test]
fn the_build_script_compiles_for_windows_without_warnings() {
    const WINDOWS: &str = "x86_64-pc-windows-gnu";
    let has_windows_std = |rustc: &mut Command| {
        let output = rustc.args(["--print", "target-libdir", "--target", WINDOWS]).output();
        let dir = match output {
            Ok(output) if output.status.success() => PathBuf::from(String::from_utf8_lossy(&output.stdout).trim()),
            _ => return false,
        };
        fs::read_dir(dir)
            .map_or(false, |entries| entries.flatten().any(|e| e.file_name().to_string_lossy().starts_with("libstd-")))
    };
    let debian = Path::new("/usr/bin/rustc");
    let mut rustc = if has_windows_std(&mut rustc()) {
        rustc()
    } else if debian.is_file() && has_windows_std(&mut Command::new(debian)) {
        // Debian's rustc, not rustup's proxy in its place.
        let mut command = Command::new(debian);
        command.env_remove("RUSTUP_TOOLCHAIN");
        command
    } else {
        eprintln!("skipped: no rustc here has a standard library for {} (Debian: libstd-rust-dev-windows)", WINDOWS);
        return;
    };
    let out = scratch("build-script-windows").join("build_script_main.rmeta");
    let output = rustc
        .args(["--edition=2021", "--crate-type=bin", "--crate-name=build_script_main", "--emit=metadata"])
        .args(["--target", WINDOWS, "-D", "warnings", "-o"])
        .arg(&out)
        .arg(support::manifest_dir().join("buildscript").join("main.rs"))
        .output()
        .unwrap();
    assert!(
        output.status.success(),
        "the build script does not compile cleanly for {}:\n{}",
        WINDOWS,
        all_output(&output)
    );
}
