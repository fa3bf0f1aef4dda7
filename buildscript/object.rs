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

/// The object file formats.
#[derive(Clone, Copy, PartialEq, Eq)]
enum Format {
    Elf,
    Coff,
    MachO,
}

/// (architecture as the triple starts, name, ELF e_machine, COFF Machine,
/// Mach-O cputype; 0: none)
const MACHINES: &[(&str, &str, u32, u32, u32)] = &[
    ("x86_64", "x86-64", 62, 0x8664, 0x0100_0007),
    ("i686", "x86", 3, 0x14c, 7),
    ("i586", "x86", 3, 0x14c, 7),
    ("i386", "x86", 3, 0x14c, 7),
    ("aarch64", "AArch64", 183, 0xaa64, 0x0100_000c),
    ("arm64", "AArch64", 183, 0xaa64, 0x0100_000c),
    ("arm", "32-bit Arm", 40, 0x1c4, 12),
    ("thumb", "32-bit Arm", 40, 0x1c4, 12),
    ("riscv64", "RISC-V", 243, 0x5064, 0),
    ("powerpc64", "64-bit PowerPC", 21, 0, 0x0100_0012),
    ("s390x", "s390x", 22, 0, 0),
    ("loongarch64", "LoongArch", 258, 0x6264, 0),
];

fn format_name(format: Format) -> &'static str {
    match format {
        Format::Elf => "ELF",
        Format::Coff => "COFF (Windows)",
        Format::MachO => "Mach-O (Apple)",
    }
}

fn machine_number(machine: &(&str, &str, u32, u32, u32), format: Format) -> u32 {
    match format {
        Format::Elf => machine.2,
        Format::Coff => machine.3,
        Format::MachO => machine.4,
    }
}

/// The name of machine `number` in `format`.
fn machine_named(format: Format, number: u32) -> Option<&'static str> {
    for machine in MACHINES {
        if machine_number(machine, format) == number {
            return Some(machine.1);
        }
    }
    None
}

/// The little-endian number of `size` bytes at `at`.
fn le(header: &[u8], at: usize, size: usize) -> Option<u32> {
    let bytes = header.get(at..at + size)?;
    let mut value = 0;
    for shift in 0..bytes.len() {
        value |= u32::from(bytes[shift]) << (8 * shift);
    }
    Some(value)
}

/// The format and machine number of an object file's header.
fn object_machine(header: &[u8]) -> Option<(Format, u32)> {
    if header.starts_with(b"\x7fELF") {
        let machine = header.get(18..20)?;
        let value = if header.len() > 5 && header[5] == 2 {
            u32::from(machine[0]) << 8 | u32::from(machine[1])
        } else {
            u32::from(machine[0]) | u32::from(machine[1]) << 8
        };
        return Some((Format::Elf, value));
    }
    if header.starts_with(&[0xcf, 0xfa, 0xed, 0xfe]) || header.starts_with(&[0xce, 0xfa, 0xed, 0xfe]) {
        return Some((Format::MachO, le(header, 4, 4)?));
    }
    if header.starts_with(&[0, 0, 0xff, 0xff]) {
        // An "anonymous" COFF object (/bigobj, /GL): the machine follows
        // the version.
        return Some((Format::Coff, le(header, 6, 2)?));
    }
    let machine = le(header, 0, 2)?;
    if machine != 0 && machine_named(Format::Coff, machine).is_some() {
        return Some((Format::Coff, machine));
    }
    None
}

/// `None` if the object at `path` is machine code for `host` (or for a
/// machine this reader does not know, where the linker has the last word);
/// else what the object is and what the host needs, as
/// ("ELF objects for AArch64", "ELF objects for x86-64").
pub fn mismatch(path: &Path, host: &str) -> Option<(&'static str, &'static str)> {
    let bytes = ManuallyDrop::new(fs::read(path));
    let header: &[u8] = match &*bytes {
        Ok(bytes) if bytes.len() > 20 => &bytes[0..20],
        Ok(bytes) => bytes,
        Err(_) => &[],
    };
    let arch = text::arch(host);
    let mut expected = None;
    for machine in MACHINES {
        if text::starts_with(arch, machine.0) {
            expected = Some(machine);
            break;
        }
    }
    let expected = expected?;
    let format = if text::contains(host, "-apple-") {
        Format::MachO
    } else if text::contains(host, "-windows") || text::contains(host, "-uefi") {
        Format::Coff
    } else {
        Format::Elf
    };
    let number = machine_number(expected, format);
    let found = object_machine(header);
    // A universal Mach-O object (several -arch flags): the linker takes the
    // host's slice, and says so if there is none.
    let native =
        matches!(found, Some((found_format, found_number)) if found_format == format && found_number == number);
    if native || format == Format::MachO && header.starts_with(&[0xca, 0xfe, 0xba, 0xbe]) {
        return None;
    }
    let what = match found {
        Some((found_format, found_number)) => match machine_named(found_format, found_number) {
            Some(name) => objects_for(found_format, name),
            None => {
                let number = text::text("machine number ");
                text::push_display(number, &format_args!("{:#x}", found_number));
                objects_for(found_format, &number)
            }
        },
        None => "files that are not machine code (LLVM bitcode or an unknown format)",
    };
    Some((what, objects_for(format, expected.1)))
}

/// "ELF objects for x86-64".
fn objects_for(format: Format, machine: &str) -> &'static str {
    let text = text::text(format_name(format));
    text.push_str(" objects for ");
    text.push_str(machine);
    keep(text)
}
