//! Finds Microsoft's C++ compiler without a developer prompt, the way rustc
//! finds its linker: a developer prompt's `VCToolsInstallDir` or
//! `VCINSTALLDIR` first; else every Visual Studio installation with the C++
//! tools for the host, as `vswhere.exe` (at its fixed place) lists them,
//! releases before previews and each newest first, taking the first whose
//! default tools (`Microsoft.VCToolsVersion.default.txt`) are there. From
//! the tools' directory it takes `bin\Host<this machine>\<host>\cl.exe`,
//! with `lib.exe` beside it. Nothing else (`INCLUDE`, `LIB`, the Windows
//! SDK) is needed: the core includes no headers and the archive links
//! nothing.
//!
//! Compiled only into build scripts that run on Windows, and into the tests
//! that simulate an installation; paths are joined a component at a time,
//! so that the same code finds a simulated installation on any system.

use super::text::{self, join, keep};
use super::vars;
use std::ffi::OsString;
use std::fs;
use std::io;
use std::mem::ManuallyDrop;
use std::path::Path;
use std::process::{Command, Output};

/// A found installation's MSVC tools.
pub struct Tools {
    pub cl: &'static Path,
    /// The directory of the tools that run natively on this machine, whose
    /// libraries a cross `cl.exe` (HostX64\x86) loads: put on its `PATH`.
    pub native_dir: &'static Path,
    pub found_by: &'static str,
}

/// The tools for one host machine: the `bin` subdirectory of its compiler,
/// the `vswhere` component that installs it, and the component's name in
/// the installer.
pub struct HostTools {
    pub dir: &'static str,
    pub component: &'static str,
    pub name: &'static str,
}

/// The tools for code that runs on `host` (a Rust triple).
pub fn host_tools(host: &str) -> Option<HostTools> {
    let (dir, component, name) = match text::arch(host) {
        "x86_64" => ("x64", "x86.x64", "MSVC x64/x86 build tools"),
        "i686" | "i586" => ("x86", "x86.x64", "MSVC x64/x86 build tools"),
        "aarch64" => ("arm64", "ARM64", "MSVC ARM64 build tools"),
        "arm" | "thumbv7a" => ("arm", "ARM", "MSVC ARM build tools"),
        _ => return None,
    };
    Some(HostTools { dir, component, name })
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
    let upper = text::text("");
    if let Some(machine) = machine {
        text::push_os(upper, machine);
    }
    upper.make_ascii_uppercase();
    match keep(upper) {
        "AMD64" => &[("HostX64", "x64"), ("HostX86", "x86")],
        "X86" => &[("HostX86", "x86")],
        // x64 tools run emulated on Windows 11, x86 ones on every ARM64
        // Windows.
        "ARM64" => &[("HostARM64", "arm64"), ("HostX64", "x64"), ("HostX86", "x86")],
        _ => &[("HostX64", "x64"), ("HostX86", "x86"), ("HostARM64", "arm64")],
    }
}

/// `cl.exe` for `target` (a `bin` subdirectory) in the tools directory
/// `VC\Tools\MSVC\<version>`.
fn in_tools_dir(tools: &Path, target: &str, found_by: &'static str) -> Option<Tools> {
    let bin = join(tools, "bin");
    for (host_dir, native) in host_dirs() {
        let cl = join(join(join(bin, host_dir), target), "cl.exe");
        if cl.is_file() {
            return Some(Tools { cl, native_dir: join(join(bin, host_dir), native), found_by });
        }
    }
    None
}

/// The default tools of the installation's `VC` directory, as its
/// `Auxiliary\Build\Microsoft.VCToolsVersion.default.txt` names them.
fn in_vc_dir(vc: &Path, target: &str, found_by: &'static str) -> Option<Tools> {
    let version_file = join(join(join(vc, "Auxiliary"), "Build"), "Microsoft.VCToolsVersion.default.txt");
    let version = text::text("");
    match &*ManuallyDrop::new(fs::read(version_file)) {
        Ok(bytes) => text::push_bytes(version, bytes),
        Err(_) => return None,
    }
    let version = trim(keep(version));
    if version.is_empty() {
        return None;
    }
    in_tools_dir(join(join(join(vc, "Tools"), "MSVC"), version), target, found_by)
}

/// `text` without the ASCII white space at either end.
fn trim(text: &'static str) -> &'static str {
    let bytes = text.as_bytes();
    let (mut start, mut end) = (0, bytes.len());
    while start < end && bytes[start].is_ascii_whitespace() {
        start += 1;
    }
    while end > start && bytes[end - 1].is_ascii_whitespace() {
        end -= 1;
    }
    &text[start..end]
}

/// One installation that vswhere listed.
#[derive(Clone, Copy)]
struct Instance {
    path: &'static str,
    version: &'static str,
    prerelease: bool,
}

/// Whether the dotted version `a` is newer than `b`, part by part as
/// numbers (`17.10` is newer than `17.9`).
fn newer(a: &str, b: &str) -> bool {
    let (a, b) = (a.as_bytes(), b.as_bytes());
    let (mut i, mut j) = (0, 0);
    while i < a.len() || j < b.len() {
        let (mut x, mut y) = (0u64, 0u64);
        while i < a.len() && a[i] != b'.' {
            x = x.saturating_mul(10).saturating_add(u64::from(a[i].wrapping_sub(b'0') % 10));
            i += 1;
        }
        while j < b.len() && b[j] != b'.' {
            y = y.saturating_mul(10).saturating_add(u64::from(b[j].wrapping_sub(b'0') % 10));
            j += 1;
        }
        if x != y {
            return x > y;
        }
        i += 1;
        j += 1;
    }
    false
}

/// The installations in vswhere's text output (`key: value` lines, each
/// instance from its `instanceId`), releases first, each newest first.
fn instances(printed: &'static str) -> &'static [Instance] {
    let found: &mut Vec<Instance> = text::list();
    let bytes = printed.as_bytes();
    let mut at = 0;
    while at < bytes.len() {
        let start = at;
        while at < bytes.len() && bytes[at] != b'\n' {
            at += 1;
        }
        let line = &printed[start..at];
        at += 1;
        let colon = match text::find(line, ": ") {
            Some(colon) => colon,
            None => continue,
        };
        let (key, value) = (&line[0..colon], trim(&line[colon + 2..line.len()]));
        if key == "instanceId" {
            found.push(Instance { path: "", version: "", prerelease: false });
        }
        let last = found.len();
        if last == 0 {
            continue;
        }
        let instance = &mut found[last - 1];
        match key {
            "installationPath" => instance.path = value,
            "installationVersion" => instance.version = value,
            "isPrerelease" => instance.prerelease = value == "1" || value == "true",
            _ => {}
        }
    }
    // Insertion sort: a handful of installations.
    let sorted: &mut Vec<Instance> = text::list();
    while let Some(instance) = found.pop() {
        let mut at = sorted.len();
        while at > 0 && {
            let before = &sorted[at - 1];
            before.prerelease && !instance.prerelease
                || before.prerelease == instance.prerelease && newer(instance.version, before.version)
        } {
            at -= 1;
        }
        sorted.insert(at, instance);
    }
    sorted
}

/// Runs `vswhere` for the installations with `component`, previews
/// included, asking for UTF-8 output (so that a path outside the console's
/// code page arrives intact); a vswhere older than 2.5.2 refuses `-utf8`,
/// and is asked again without it.
fn list(vswhere: &Path, component: &str) -> ManuallyDrop<io::Result<Output>> {
    let mut requires = OsString::from("Microsoft.VisualStudio.Component.VC.Tools.");
    requires.push(component);
    let mut output = ManuallyDrop::new(io::Result::Err(io::Error::from(io::ErrorKind::NotFound)));
    for utf8 in [true, false] {
        let mut command = ManuallyDrop::new(Command::new(vswhere));
        if utf8 {
            command.arg("-utf8");
        }
        command.arg("-prerelease").arg("-products").arg("*").arg("-requires").arg(&requires);
        command.arg("-format").arg("text").arg("-nologo");
        output = ManuallyDrop::new(command.output());
        match &*output {
            Ok(printed) if !printed.status.success() && utf8 => continue,
            _ => break,
        }
    }
    output
}

/// The installation with the C++ tools for `tools`, from
/// `%ProgramFiles(x86)%\Microsoft Visual Studio\Installer\vswhere.exe`, or
/// why there is none.
fn installed(tools: &HostTools) -> Result<Tools, &'static str> {
    const NONE: &str = "no Visual Studio installation with the C++ tools was found";
    let program_files = match vars::var("ProgramFiles(x86)") {
        Some(dir) => dir,
        None => match vars::var("ProgramFiles") {
            Some(dir) => dir,
            None => return Err(NONE),
        },
    };
    let vswhere = join(join(join(Path::new(program_files), "Microsoft Visual Studio"), "Installer"), "vswhere.exe");
    if !vswhere.is_file() {
        return Err(NONE);
    }
    let output = list(vswhere, tools.component);
    let why = text::text("");
    let output = match &*output {
        Ok(output) => output,
        Err(err) => {
            why.push_str("cannot run ");
            text::push_os(why, vswhere.as_os_str());
            why.push_str(": ");
            text::push_io(why, err);
            return Err(keep(why));
        }
    };
    if !output.status.success() {
        text::push_os(why, vswhere.as_os_str());
        why.push_str(" failed (");
        text::push_display(why, &output.status);
        why.push_str("): ");
        let stderr = text::text("");
        text::push_bytes(stderr, &output.stderr);
        why.push_str(trim(keep(stderr)));
        return Err(keep(why));
    }
    let printed = text::text("");
    text::push_bytes(printed, &output.stdout);
    let found = instances(keep(printed));
    if found.is_empty() {
        why.push_str("no Visual Studio installation has the ");
        why.push_str(tools.name);
        why.push_str(" (component Microsoft.VisualStudio.Component.VC.Tools.");
        why.push_str(tools.component);
        why.push(')');
        return Err(keep(why));
    }
    why.push_str("no Visual Studio installation with the ");
    why.push_str(tools.name);
    why.push_str(" has the tools its VC\\Auxiliary\\Build\\Microsoft.VCToolsVersion.default.txt names");
    for at in 0..found.len() {
        if let Some(found) = in_vc_dir(join(Path::new(found[at].path), "VC"), tools.dir, "vswhere.exe") {
            return Ok(found);
        }
        why.push_str(if at == 0 { " (" } else { ", " });
        why.push_str(found[at].path);
    }
    why.push(')');
    Err(keep(why))
}

/// The MSVC tools for code that runs on `host`, or why none were found.
pub fn find(host: &str) -> Result<Tools, &'static str> {
    let tools = match host_tools(host) {
        Some(tools) => tools,
        None => {
            let why = text::text("Visual Studio has no C++ tools for ");
            why.push_str(host);
            return Err(keep(why));
        }
    };
    if let Some(dir) = vars::var("VCToolsInstallDir") {
        if let Some(found) = in_tools_dir(Path::new(dir), tools.dir, "VCToolsInstallDir") {
            return Ok(found);
        }
    }
    if let Some(dir) = vars::var("VCINSTALLDIR") {
        if let Some(found) = in_vc_dir(Path::new(dir), tools.dir, "VCINSTALLDIR") {
            return Ok(found);
        }
    }
    installed(&tools)
}
