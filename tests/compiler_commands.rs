//! The build script's compiler module on its own, for the platforms this
//! machine cannot build on: the command lines of each family and host, and
//! the check that an object file is for the host.

// The build script's modules; it uses what these tests leave out.
#[allow(dead_code)]
#[path = "../buildscript/compiler.rs"]
mod compiler;
#[allow(dead_code)]
#[path = "../buildscript/error.rs"]
mod error;
#[allow(dead_code)]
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

mod support;

use compiler::{tool_name, Compiler, Family, Job, OptLevel};
use std::ffi::OsStr;
use std::fs;
use std::path::{Path, PathBuf};
use support::scratch;

/// Kept for the test's process, as the build scripts keep their texts.
fn kept(word: &str) -> &'static str {
    text::keep(text::text(word))
}

fn compiler(program: &str, family: Family, host: &str, flags: &[&str]) -> Compiler {
    let flags_from = if flags.is_empty() { None } else { Some("CXXFLAGS") };
    let flags: Vec<&'static OsStr> = flags.iter().map(|flag| OsStr::new(kept(flag))).collect();
    Compiler {
        program: OsStr::new(kept(program)),
        args: &[],
        family,
        origin: "from CXX",
        flags: flags.leak(),
        flags_from,
        path_dir: None,
        host: kept(host),
        macos_version: if host.contains("-apple-") { Some("11.0") } else { None },
    }
}

/// The words of the command that compiles a.cpp at `level`.
fn words(compiler: &Compiler, level: OptLevel, exceptions: bool) -> Vec<String> {
    let dirs = [Path::new("/inc")];
    let job = Job {
        source: Path::new("/src/a.cpp"),
        object: Path::new("/out/a.o"),
        level,
        include_dirs: &dirs,
        defines: &["X=1"],
        exceptions,
    };
    let command = compiler.compile(&job);
    let mut out = vec![command.get_program().to_string_lossy().into_owned()];
    out.extend(command.get_args().map(|a| a.to_string_lossy().into_owned()));
    out
}

/// Whether `expected` occurs in `words` in this order (not necessarily
/// next to each other).
fn in_order(words: &[String], expected: &[&str]) -> bool {
    let mut at = 0;
    for word in words {
        if at < expected.len() && word == expected[at] {
            at += 1;
        }
    }
    at == expected.len()
}

/// A compile command's case: program, family, host, exceptions, what comes
/// in this order, what must not appear.
type CommandCase<'a> = (&'a str, Family, &'a str, bool, &'a [&'a str], &'a [&'a str]);

#[test]
fn command_lines_per_family_and_host() {
    let cases: &[CommandCase] = &[
        (
            "g++",
            Family::Gnu,
            "x86_64-unknown-linux-gnu",
            false,
            &[
                "g++",
                "-O1",
                "-m64",
                "-I/inc",
                "-DX=1",
                "-std=c++11",
                "-std=c++17",
                "-fno-sanitize=all",
                "-fno-lto",
                "-fno-exceptions",
                "-fno-rtti",
                "-fPIC",
                "-c",
                "/src/a.cpp",
                "-o",
                "/out/a.o",
            ],
            &[],
        ),
        ("g++", Family::Gnu, "x86_64-pc-windows-gnu", false, &["-m64", "-std=c++17", "-c"], &["-fPIC"]),
        // The host's word size, as the cc crate tells GNU-style compilers.
        ("c++", Family::Gnu, "i686-unknown-linux-gnu", false, &["-O1", "-m32", "-std=c++11"], &["-m64"]),
        ("c++", Family::Gnu, "i586-unknown-linux-gnu", false, &["-m32"], &["-m64"]),
        ("c++", Family::Gnu, "x86_64-unknown-linux-gnux32", false, &["-mx32"], &["-m64"]),
        ("c++", Family::Gnu, "aarch64-unknown-linux-gnu", false, &["-O1", "-I/inc"], &["-m64", "-m32"]),
        // Not for a compiler named for another machine, which rejects it.
        ("x86_64-w64-mingw32-g++", Family::Gnu, "x86_64-unknown-linux-gnu", false, &["-m64"], &[]),
        ("/usr/bin/i686-linux-gnu-g++-12", Family::Gnu, "i686-unknown-linux-gnu", false, &["-m32"], &[]),
        ("aarch64-linux-gnu-g++", Family::Gnu, "x86_64-unknown-linux-gnu", false, &["-O1", "-I/inc"], &["-m64"]),
        ("cl.exe", Family::Msvc, "i586-pc-windows-msvc", false, &["/arch:IA32", "/O1"], &["-m32"]),
        (
            "clang-cl",
            Family::ClangCl,
            "i686-pc-windows-msvc",
            false,
            &["-m32", "/O1", "/GL-"],
            &["--target=i686-pc-windows-msvc"],
        ),
        // No SSE on i586: -m32 and /arch:IA32, never a --target.
        (
            "clang-cl",
            Family::ClangCl,
            "i586-pc-windows-msvc",
            false,
            &["-m32", "/arch:IA32", "/O1"],
            &["--target=i586-pc-windows-msvc", "-m64"],
        ),
        (
            "clang-cl",
            Family::ClangCl,
            "aarch64-pc-windows-msvc",
            false,
            &["--target=aarch64-pc-windows-msvc", "/O1"],
            &["-m64"],
        ),
        ("g++", Family::Gnu, "x86_64-unknown-linux-gnu", true, &["-std=c++17"], &["-fno-exceptions", "-fno-rtti"]),
        (
            "clang++",
            Family::Gnu,
            "aarch64-apple-darwin",
            false,
            &["-mmacosx-version-min=11.0", "-std=c++11", "-std=c++17", "-fPIC"],
            &[],
        ),
        (
            "cl.exe",
            Family::Msvc,
            "x86_64-pc-windows-msvc",
            false,
            &[
                "cl.exe",
                "/nologo",
                "/O1",
                "/I/inc",
                "/DX=1",
                "-std=c++11",
                "/std:c++17",
                "/EHs-c-",
                "/GR-",
                "/GL-",
                "/MD",
                "/c",
                "/Fo/out/a.o",
                "/src/a.cpp",
            ],
            &["--", "/Zl", "-fno-sanitize=all", "/EHsc"],
        ),
        ("cl.exe", Family::Msvc, "x86_64-pc-windows-msvc", true, &["/std:c++17", "/EHsc", "/MD"], &["/EHs-c-", "/GR-"]),
        (
            "clang-cl",
            Family::ClangCl,
            "x86_64-pc-windows-msvc",
            false,
            &[
                "/nologo",
                "-m64",
                "/O1",
                "-std=c++11",
                "/std:c++17",
                "/EHs-c-",
                "/GR-",
                "/GL-",
                "/MD",
                "-fno-sanitize=all",
                "-fno-lto",
                "/c",
                "--",
                "/src/a.cpp",
            ],
            &["--target=x86_64-pc-windows-msvc", "/Zl", "/clang:-fPIC"],
        ),
        (
            "clang-cl-14",
            Family::ClangCl,
            "x86_64-unknown-linux-gnu",
            false,
            &[
                "--target=x86_64-unknown-linux-gnu",
                "/clang:-O1",
                "-std=c++11",
                "/clang:-std=c++17",
                "/EHs-c-",
                "/Zl",
                "/clang:-fPIC",
                "--",
                "/src/a.cpp",
            ],
            &["/MD", "/GL-", "/std:c++17", "/O1"],
        ),
    ];
    for (program, family, host, exceptions, expected, absent) in cases {
        let words = words(&compiler(program, *family, host, &["-std=c++11"]), OptLevel::O1, *exceptions);
        assert!(in_order(&words, expected), "{} on {}: {:?} lacks {:?} in order", program, host, words, expected);
        for word in *absent {
            assert!(!words.iter().any(|w| w == word), "{} on {}: {:?} has {}", program, host, words, word);
        }
    }
    // cl.exe cannot turn a sanitizer off again: the flag is left out;
    // clang-cl's -fno-sanitize=all comes after it.
    let sanitized = ["/fsanitize=address", "/W4", "-fsanitize=address"];
    let cl = words(&compiler("cl.exe", Family::Msvc, "x86_64-pc-windows-msvc", &sanitized), OptLevel::O1, false);
    assert!(in_order(&cl, &["/W4", "/std:c++17"]) && !cl.iter().any(|w| w.contains("fsanitize")), "{:?}", cl);
    let clang_cl =
        words(&compiler("clang-cl", Family::ClangCl, "x86_64-pc-windows-msvc", &sanitized), OptLevel::O1, false);
    assert!(in_order(&clang_cl, &["/fsanitize=address", "/W4", "-fno-sanitize=all"]), "{:?}", clang_cl);

    let quick = words(&compiler("g++", Family::Gnu, "x86_64-unknown-linux-gnu", &[]), OptLevel::Og, false);
    assert!(in_order(&quick, &["-Og"]), "{:?}", quick);
    let quick = words(&compiler("cl.exe", Family::Msvc, "x86_64-pc-windows-msvc", &[]), OptLevel::Og, false);
    assert!(in_order(&quick, &["/Od"]), "{:?}", quick);
}

#[test]
fn tool_names_behind_paths_and_versions() {
    let cases = [
        ("/usr/bin/clang-cl-14", "clang-cl"),
        ("CL.EXE", "cl"),
        ("g++-12", "g++"),
        ("x86_64-linux-gnu-g++-12.2", "x86_64-linux-gnu-g++"),
        ("/opt/my tools/llvm-lib.exe", "llvm-lib"),
        ("sccache", "sccache"),
    ];
    for (word, name) in cases {
        assert_eq!(tool_name(word.as_ref()), name, "{}", word);
    }
}

/// An object header of `bytes`, padded to a header's length.
fn object(dir: &Path, name: &str, bytes: &[u8]) -> PathBuf {
    let mut contents = bytes.to_vec();
    contents.resize(64, 0);
    let path = dir.join(name);
    fs::write(&path, contents).unwrap();
    path
}

#[test]
fn objects_for_another_machine_are_named() {
    let dir = scratch("object-headers");
    let mut elf_le = b"\x7fELF\x02\x01\x01".to_vec();
    elf_le.resize(18, 0);
    let mut elf_be = b"\x7fELF\x02\x02\x01".to_vec();
    elf_be.resize(18, 0);
    let with = |head: &[u8], tail: &[u8]| [head, tail].concat();
    // (host, header, None when accepted or the phrase of the message)
    let cases: Vec<(&str, Vec<u8>, Option<&str>)> = vec![
        ("x86_64-unknown-linux-gnu", with(&elf_le, &[62, 0]), None),
        ("aarch64-unknown-linux-gnu", with(&elf_le, &[62, 0]), Some("ELF objects for x86-64")),
        ("s390x-unknown-linux-gnu", with(&elf_be, &[0, 22]), None),
        ("powerpc64le-unknown-linux-gnu", with(&elf_le, &[21, 0]), None),
        ("x86_64-pc-windows-msvc", vec![0x64, 0x86], None),
        ("aarch64-pc-windows-msvc", vec![0x64, 0x86], Some("COFF (Windows) objects for x86-64")),
        // An "anonymous" COFF object, as /GL or /bigobj make.
        ("x86_64-pc-windows-msvc", vec![0, 0, 0xff, 0xff, 1, 0, 0x64, 0x86], None),
        ("x86_64-pc-windows-gnu", with(&elf_le, &[62, 0]), Some("ELF objects for x86-64")),
        ("aarch64-apple-darwin", vec![0xcf, 0xfa, 0xed, 0xfe, 0x0c, 0, 0, 0x01], None),
        (
            "x86_64-apple-darwin",
            vec![0xcf, 0xfa, 0xed, 0xfe, 0x0c, 0, 0, 0x01],
            Some("Mach-O (Apple) objects for AArch64"),
        ),
        ("x86_64-apple-darwin", vec![0xca, 0xfe, 0xba, 0xbe], None),
        ("x86_64-unknown-linux-gnu", b"BC\xc0\xde".to_vec(), Some("not machine code")),
        // A machine the check has no name for is named by its number.
        ("x86_64-unknown-linux-gnu", with(&elf_le, &[0x34, 0x12]), Some("ELF objects for machine number 0x1234")),
        ("aarch64-unknown-linux-gnu", with(&elf_be, &[0, 9]), Some("ELF objects for machine number 0x9")),
        // A machine the check does not know: the linker has the last word.
        ("mips-unknown-linux-gnu", with(&elf_le, &[62, 0]), None),
    ];
    for (number, (host, header, expected)) in cases.iter().enumerate() {
        let path = object(&dir, &format!("{}.o", number), header);
        let outcome = compiler("c++", Family::Gnu, host, &[]).check_object(&path);
        match (expected, outcome.map_err(|error| error.message)) {
            (None, Ok(())) => {}
            (Some(phrase), Err(message)) => {
                assert!(message.contains(phrase), "{}: {:?} lacks {:?}", host, message, phrase);
                assert!(message.contains("HOST_CXX or CXX_"), "{}: {:?}", host, message);
            }
            (expected, outcome) => panic!("{} with {:x?}: expected {:?}, got {:?}", host, header, expected, outcome),
        }
    }
}
