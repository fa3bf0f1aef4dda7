//! Finds Microsoft's C++ compiler without a developer prompt, the way rustc
//! finds its linker: a developer prompt's `VCToolsInstallDir` or
//! `VCINSTALLDIR` first, else the latest Visual Studio installation with
//! the C++ tools, as `vswhere.exe` (at its fixed place) names it. From the
//! tools' directory it takes `bin\Host<this machine>\<host>\cl.exe`, with
//! `lib.exe` beside it. Nothing else (`INCLUDE`, `LIB`, the Windows SDK) is
//! needed: the core includes no headers and the archive links nothing.
//!
//! Compiled only into build scripts that run on Windows, and into the tests
//! that simulate an installation; paths are joined a component at a time,
//! so that the same code finds a simulated installation on any system.

use super::compiler::MsvcTools as Tools;
use super::{text, vars};
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

/// The `bin` subdirectory for code that runs on `host` (a Rust triple) and
/// the `vswhere` component that holds it.
fn target_dir(host: &str) -> Option<(&'static str, &'static str)> {
    match text::arch(host) {
        "x86_64" => Some(("x64", "x86.x64")),
        "i686" | "i586" => Some(("x86", "x86.x64")),
        "aarch64" => Some(("arm64", "ARM64")),
        "arm" | "thumbv7a" => Some(("arm", "ARM")),
        _ => None,
    }
}

/// The `Host*` directories whose tools run on this machine, preferred
/// first, with their own target directory. A 32-bit process on 64-bit
/// Windows sees the machine in `PROCESSOR_ARCHITEW6432`; without either
/// variable (not Windows) every host is tried.
fn host_dirs() -> &'static [(&'static str, &'static str)] {
    let machine = match vars::var("PROCESSOR_ARCHITEW6432") {
        Some(machine) => Some(machine),
        None => vars::var("PROCESSOR_ARCHITECTURE"),
    };
    let machine = machine.unwrap_or_default().to_string_lossy().to_ascii_uppercase();
    match machine.as_str() {
        "AMD64" => &[("HostX64", "x64"), ("HostX86", "x86")],
        "X86" => &[("HostX86", "x86")],
        // x64 tools run emulated on Windows 11, x86 ones on every ARM64
        // Windows.
        "ARM64" => &[("HostARM64", "arm64"), ("HostX64", "x64"), ("HostX86", "x86")],
        _ => &[("HostX64", "x64"), ("HostX86", "x86"), ("HostARM64", "arm64")],
    }
}

/// `cl.exe` for `host` in the tools directory `VC\Tools\MSVC\<version>`.
fn in_tools_dir(tools: &Path, host: &str, found_by: &'static str) -> Option<Tools> {
    let (target, _) = target_dir(host)?;
    let bin = tools.join("bin");
    for (host_dir, native) in host_dirs() {
        let cl = bin.join(host_dir).join(target).join("cl.exe");
        if cl.is_file() {
            return Some(Tools { cl, native_dir: bin.join(host_dir).join(native), found_by });
        }
    }
    None
}

/// The default tools of the installation's `VC` directory, as its
/// `Auxiliary\Build\Microsoft.VCToolsVersion.default.txt` names them.
fn in_vc_dir(vc: &Path, host: &str, found_by: &'static str) -> Option<Tools> {
    let version_file = vc.join("Auxiliary").join("Build").join("Microsoft.VCToolsVersion.default.txt");
    let version = fs::read_to_string(version_file).ok()?;
    in_tools_dir(&vc.join("Tools").join("MSVC").join(version.trim()), host, found_by)
}

/// The latest installation with the C++ tools for `host`, from
/// `%ProgramFiles(x86)%\Microsoft Visual Studio\Installer\vswhere.exe`.
fn installation(host: &str) -> Option<PathBuf> {
    let (_, component) = target_dir(host)?;
    let program_files = match vars::var("ProgramFiles(x86)") {
        Some(dir) => dir,
        None => vars::var("ProgramFiles")?,
    };
    let vswhere = Path::new(&program_files).join("Microsoft Visual Studio").join("Installer").join("vswhere.exe");
    if !vswhere.is_file() {
        return None;
    }
    let mut requires = OsString::from("Microsoft.VisualStudio.Component.VC.Tools.");
    requires.push(component);
    let output = Command::new(&vswhere)
        .arg("-latest")
        .arg("-products")
        .arg("*")
        .arg("-requires")
        .arg(requires)
        .arg("-property")
        .arg("installationPath")
        .arg("-nologo")
        .stderr(Stdio::null())
        .output()
        .ok()?;
    let printed = String::from_utf8_lossy(&output.stdout);
    let path = printed.lines().next().unwrap_or_default().trim();
    if !output.status.success() || path.is_empty() {
        return None;
    }
    Some(PathBuf::from(path))
}

/// The MSVC tools for code that runs on `host`, if installed.
pub fn find(host: &str) -> Option<Tools> {
    if let Some(dir) = vars::var("VCToolsInstallDir") {
        if let Some(tools) = in_tools_dir(Path::new(&dir), host, "VCToolsInstallDir") {
            return Some(tools);
        }
    }
    if let Some(dir) = vars::var("VCINSTALLDIR") {
        if let Some(tools) = in_vc_dir(Path::new(&dir), host, "VCINSTALLDIR") {
            return Some(tools);
        }
    }
    in_vc_dir(&installation(host)?.join("VC"), host, "vswhere.exe")
}
