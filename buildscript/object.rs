//! Reads which machine an object file is for, from its header (ELF, COFF,
//! Mach-O), so that a compiler making objects for another machine stops the
//! build at once instead of in linker errors far from the cause.

// Index loops and pushes rather than iterator adapters and `vec![]`: each
// of those is more code that every clean build compiles.
#![allow(clippy::needless_range_loop)]

use super::text::{self, keep};
use std::fs;
use std::mem::ManuallyDrop;
use std::path::Path;

/// The object file formats, as indices of `FORMATS` and of each machine's
/// numbers.
const ELF: usize = 0;
const COFF: usize = 1;
const MACH_O: usize = 2;
const FORMATS: [&str; 3] = ["ELF", "COFF (Windows)", "Mach-O (Apple)"];

/// (architecture as the triple starts, name, [ELF e_machine, COFF Machine,
/// Mach-O cputype]; 0: none)
const MACHINES: &[(&str, &str, [u32; 3])] = &[
    ("x86_64", "x86-64", [62, 0x8664, 0x0100_0007]),
    ("i686", "x86", [3, 0x14c, 7]),
    ("i586", "x86", [3, 0x14c, 7]),
    ("i386", "x86", [3, 0x14c, 7]),
    ("aarch64", "AArch64", [183, 0xaa64, 0x0100_000c]),
    ("arm64", "AArch64", [183, 0xaa64, 0x0100_000c]),
    ("arm", "32-bit Arm", [40, 0x1c4, 12]),
    ("thumb", "32-bit Arm", [40, 0x1c4, 12]),
    ("riscv64", "RISC-V", [243, 0x5064, 0]),
    ("powerpc64", "64-bit PowerPC", [21, 0, 0x0100_0012]),
    ("s390x", "s390x", [22, 0, 0]),
    ("loongarch64", "LoongArch", [258, 0x6264, 0]),
];

/// The name of machine `number` in `format`; empty if unknown.
fn machine_named(format: usize, number: u32) -> &'static str {
    for machine in MACHINES {
        if number != 0 && machine.2[format] == number {
            return machine.1;
        }
    }
    ""
}

/// Whether `header` starts with `magic`.
fn begins(header: &[u8], magic: &[u8]) -> bool {
    header.len() >= magic.len() && &header[0..magic.len()] == magic
}

/// The format and machine number of an object file's header: the number
/// of `size` bytes at `at`, little-endian (`big`: big-endian).
fn machine_at(header: &[u8], format: usize, at: usize, size: usize, big: bool) -> Option<(usize, u32)> {
    if header.len() < at + size {
        return None;
    }
    let mut value = 0;
    for index in 0..size {
        let shift = if big { size - 1 - index } else { index };
        value |= u32::from(header[at + index]) << (8 * shift);
    }
    Some((format, value))
}

/// The format and machine number of an object file's header.
fn object_machine(header: &[u8]) -> Option<(usize, u32)> {
    if begins(header, b"\x7fELF") {
        return machine_at(header, ELF, 18, 2, header.len() > 5 && header[5] == 2);
    }
    if begins(header, &[0xcf, 0xfa, 0xed, 0xfe]) || begins(header, &[0xce, 0xfa, 0xed, 0xfe]) {
        return machine_at(header, MACH_O, 4, 4, false);
    }
    if begins(header, &[0, 0, 0xff, 0xff]) {
        // An "anonymous" COFF object (/bigobj, /GL): the machine follows
        // the version.
        return machine_at(header, COFF, 6, 2, false);
    }
    match machine_at(header, COFF, 0, 2, false) {
        Some((format, machine)) if !machine_named(format, machine).is_empty() => Some((format, machine)),
        _ => None,
    }
}

/// `None` if the object at `path` is machine code for `host` (or for a
/// machine this reader does not know, where the linker has the last word);
/// else what the object is and what the host needs, as
/// ("ELF objects for AArch64", "ELF objects for x86-64").
pub fn mismatch(path: &Path, host: &str) -> Option<(&'static str, &'static str)> {
    let bytes = ManuallyDrop::new(fs::read(path));
    let header: &[u8] = match &*bytes {
        Ok(bytes) => bytes,
        Err(_) => &[],
    };
    let arch = text::arch(host);
    let mut expected = &("", "", [0; 3]);
    for machine in MACHINES {
        if expected.1.is_empty() && text::starts_with(arch, machine.0) {
            expected = machine;
        }
    }
    let format = if text::contains(host, "-apple-") {
        MACH_O
    } else if text::contains(host, "-windows") || text::contains(host, "-uefi") {
        COFF
    } else {
        ELF
    };
    let found = object_machine(header);
    // A universal Mach-O object (several -arch flags): the linker takes the
    // host's slice, and says so if there is none.
    let native =
        matches!(found, Some((found_format, number)) if found_format == format && number == expected.2[format]);
    if expected.1.is_empty() || native || format == MACH_O && begins(header, &[0xca, 0xfe, 0xba, 0xbe]) {
        return None;
    }
    let what = match found {
        Some((found_format, number)) => objects_for(found_format, machine_named(found_format, number), number),
        None => "files that are not machine code (LLVM bitcode or an unknown format)",
    };
    Some((what, objects_for(format, expected.1, 0)))
}

/// "ELF objects for x86-64", or for "machine number 0x..." when `machine`
/// is unknown.
fn objects_for(format: usize, machine: &str, number: u32) -> &'static str {
    let text = text::text(FORMATS[format]);
    text.push_str(" objects for ");
    text.push_str(machine);
    if machine.is_empty() {
        text.push_str("machine number 0x");
        let mut shift = 28;
        while shift > 0 && number >> shift == 0 {
            shift -= 4;
        }
        loop {
            text.push_str(&"0123456789abcdef"[(number >> shift & 15) as usize..(number >> shift & 15) as usize + 1]);
            if shift == 0 {
                break;
            }
            shift -= 4;
        }
    }
    keep(text)
}
