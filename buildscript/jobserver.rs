//! Runs a build script's child processes within the parallelism cargo
//! grants it: the build script's own (implicit) token runs one process, and
//! each further process needs a token from cargo's jobserver, handed back
//! when that process ends.
//!
//! Reusable interface (`#[path = "../buildscript/jobserver.rs"] mod jobserver;`):
//! `Jobserver::from_env()`; `reserve(wanted)`, which takes the tokens that
//! are free now (up to `wanted`) and says how many processes can run at
//! once, so that work can be split for them; then
//! `run_all(&mut runs, &mut before_last)` on a `Run::new(command)` for each
//! command, which runs a step of the caller's just before the last command
//! starts and sets each run's `outcome`, its exit status or why it could
//! not run, once all have ended and every acquired token is back;
//! `release_held()` gives back the reserved tokens when the commands are
//! not run.
//!
//! The jobserver is the one `--jobserver-auth=` names in `CARGO_MAKEFLAGS`:
//! on Unix `fifo:PATH` or the inherited descriptors `R,W` (which stay open:
//! they belong to the parent), on Windows the name of a semaphore. Without
//! one, `NUM_JOBS` processes at once.
//!
//! Children and their results are kept in `ManuallyDrop`, and an error is
//! kept as its text: the script ends soon after, and the drop code of
//! `Child` and `io::Error` would be a good part of what the build script
//! compiles.

// One-character texts pushed as `&str`, and matches rather than
// `unwrap_or`: `String::push` (its UTF-8 encoder) and each `unwrap_or`
// type are more generics for every clean build to compile.
#![allow(clippy::single_char_add_str, clippy::manual_unwrap_or, clippy::manual_unwrap_or_default)]

use super::text::{self, keep};
use std::env;
use std::io;
use std::mem::ManuallyDrop;
use std::process::{Child, Command, ExitStatus};
use std::thread;
use std::time::Duration;

#[cfg(unix)]
mod sys {
    use std::os::raw::{c_int, c_short, c_void};

    #[repr(C)]
    struct PollFd {
        fd: c_int,
        events: c_short,
        revents: c_short,
    }

    #[cfg(any(target_os = "linux", target_os = "android"))]
    type Nfds = std::os::raw::c_ulong;
    #[cfg(not(any(target_os = "linux", target_os = "android")))]
    type Nfds = std::os::raw::c_uint;

    const POLLIN: c_short = 1;
    const F_GETFD: c_int = 1;
    const EINTR: c_int = 4;

    extern "C" {
        fn poll(fds: *mut PollFd, nfds: Nfds, timeout: c_int) -> c_int;
        fn read(fd: c_int, buf: *mut c_void, count: usize) -> isize;
        fn write(fd: c_int, buf: *const c_void, count: usize) -> isize;
        fn fcntl(fd: c_int, cmd: c_int, ...) -> c_int;
    }

    /// Whether `fd` is an open descriptor of this process.
    pub fn is_open(fd: i32) -> bool {
        // SAFETY: F_GETFD reads the descriptor's flags and changes nothing;
        // for a number that is not an open descriptor it fails with EBADF.
        unsafe { fcntl(fd, F_GETFD) != -1 }
    }

    /// One token byte from `fd` if one comes within `timeout_ms`. Another
    /// client may take the byte between the wake-up and the read; the read
    /// then waits for the next token, which is as good.
    pub fn try_read(fd: i32, timeout_ms: i32) -> Option<u8> {
        let mut poll_fd = PollFd { fd, events: POLLIN, revents: 0 };
        // SAFETY: `poll_fd` is one live `struct pollfd` (`PollFd` has its C
        // layout), matching the count of 1; poll only writes its `revents`.
        if unsafe { poll(&mut poll_fd, 1, timeout_ms) } <= 0 {
            return None;
        }
        let mut byte = 0u8;
        // SAFETY: the buffer is `byte`, one writable byte, and the count is 1.
        if unsafe { read(fd, &mut byte as *mut u8 as *mut c_void, 1) } == 1 {
            Some(byte)
        } else {
            None
        }
    }

    pub fn write_byte(fd: i32, byte: u8) {
        loop {
            // SAFETY: the buffer is `byte`, one readable byte, and the count
            // is 1.
            let written = unsafe { write(fd, &byte as *const u8 as *const c_void, 1) };
            let error = std::mem::ManuallyDrop::new(std::io::Error::last_os_error());
            if written == 1 || !matches!(error.raw_os_error(), Some(EINTR)) {
                return;
            }
        }
    }
}

#[cfg(windows)]
mod sys {
    use std::os::raw::{c_char, c_int, c_long, c_void};

    pub type Handle = *mut c_void;

    const SYNCHRONIZE: u32 = 0x0010_0000;
    const SEMAPHORE_MODIFY_STATE: u32 = 0x0002;
    const WAIT_OBJECT_0: u32 = 0;

    #[link(name = "kernel32")]
    extern "system" {
        fn OpenSemaphoreA(access: u32, inherit: c_int, name: *const c_char) -> Handle;
        fn WaitForSingleObject(handle: Handle, milliseconds: u32) -> u32;
        fn ReleaseSemaphore(handle: Handle, count: c_long, previous: *mut c_long) -> c_int;
    }

    /// The semaphore cargo named, if it can be opened.
    pub fn open(name: &str) -> Option<Handle> {
        let mut bytes = Vec::with_capacity(name.len() + 1);
        bytes.extend_from_slice(name.as_bytes());
        bytes.push(0);
        // SAFETY: `bytes` is a NUL-terminated name that lives across the
        // call; the access rights are the two a client needs.
        let handle =
            unsafe { OpenSemaphoreA(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, 0, bytes.as_ptr() as *const c_char) };
        if handle.is_null() {
            None
        } else {
            Some(handle)
        }
    }

    /// Takes one count of the semaphore if one comes within `timeout_ms`.
    pub fn try_acquire(handle: Handle, timeout_ms: u32) -> bool {
        // SAFETY: `handle` is an open semaphore handle of this process.
        unsafe { WaitForSingleObject(handle, timeout_ms) == WAIT_OBJECT_0 }
    }

    pub fn release(handle: Handle) {
        // SAFETY: `handle` is an open semaphore handle of this process; the
        // previous count is not wanted (a null pointer is allowed).
        unsafe { ReleaseSemaphore(handle, 1, std::ptr::null_mut()) };
    }
}

enum Tokens {
    /// A count of further processes allowed at once.
    Count(usize),
    /// The descriptors to read tokens from and write them back to (a fifo
    /// opened for them is left open until the process ends).
    #[cfg(unix)]
    Pipe { read: i32, write: i32 },
    /// The jobserver's semaphore, left open until the process ends.
    #[cfg(windows)]
    Semaphore(sys::Handle),
}

pub struct Jobserver {
    tokens: Tokens,
    /// Tokens acquired and not in use.
    held: &'static mut Vec<u8>,
}

/// Why a command did not run: whether its program was not found, and the
/// error's text.
#[derive(Clone, Copy)]
pub struct RunError {
    pub not_found: bool,
    pub why: &'static str,
}

/// A step of the caller's that `run_all` takes just before the last command
/// would start: the last command runs only if it returns true. Any
/// `FnMut() -> bool` is one.
pub trait BeforeLast {
    fn ready(&mut self) -> bool;
}

impl<F: FnMut() -> bool> BeforeLast for F {
    fn ready(&mut self) -> bool {
        self()
    }
}

/// A command's exit status, or why it did not run.
pub type Outcome = Result<ExitStatus, RunError>;

/// A command's run: the command, its outcome once it has ended, and while
/// it runs its process and the token it runs on (`None`: the implicit one).
pub struct Run {
    pub command: &'static mut Command,
    pub outcome: Outcome,
    child: Option<ManuallyDrop<Child>>,
    token: Option<u8>,
}

impl Run {
    /// The run of `command`, not yet started.
    pub fn new(command: &'static mut Command) -> Run {
        Run { command, outcome: Err(RunError { not_found: false, why: "not run" }), child: None, token: None }
    }
}

/// The outcome of a command that failed to start or to be waited for.
fn run_error(err: &io::Error, kind_only: bool) -> Outcome {
    let why = text::text("");
    if kind_only {
        text::push_display(why, &err.kind());
    } else {
        text::push_io(why, err);
    }
    Err(RunError { not_found: matches!(err.kind(), io::ErrorKind::NotFound), why: keep(why) })
}

/// The value of the last `--jobserver-auth=` (or older `--jobserver-fds=`)
/// in `makeflags`.
fn auth(makeflags: &str) -> Option<&str> {
    const NAMES: &[&str] = &["--jobserver-auth=", "--jobserver-fds="];
    let bytes = makeflags.as_bytes();
    let mut found = None;
    let mut at = 0;
    while at < bytes.len() {
        let start = at;
        while at < bytes.len() && !bytes[at].is_ascii_whitespace() {
            at += 1;
        }
        let word = &makeflags[start..at];
        for name in NAMES {
            if word.len() > name.len() && &word.as_bytes()[0..name.len()] == name.as_bytes() {
                found = Some(&word[name.len()..word.len()]);
            }
        }
        at += 1;
    }
    found
}

/// The decimal number `text`, if it is one.
fn number(text: &str) -> Option<usize> {
    let mut value: usize = 0;
    for &byte in text.as_bytes() {
        if !byte.is_ascii_digit() {
            return None;
        }
        if value > (usize::MAX - 9) / 10 {
            return None;
        }
        value = value * 10 + usize::from(byte - b'0');
    }
    if text.is_empty() {
        None
    } else {
        Some(value)
    }
}

/// The value of `name` as text; empty if unset or not Unicode.
fn text_var(name: &str) -> &'static str {
    match env::var_os(name) {
        Some(value) => match text::keep_os(value).to_str() {
            Some(text) => text,
            None => "",
        },
        None => "",
    }
}

impl Jobserver {
    /// The jobserver cargo gives build scripts, else `NUM_JOBS`.
    pub fn from_env() -> Jobserver {
        let jobs = match number(text_var("NUM_JOBS")) {
            Some(jobs) => jobs,
            None => 1,
        };
        let tokens = match auth(text_var("CARGO_MAKEFLAGS")) {
            Some(value) => Jobserver::connect(value),
            None => Tokens::Count(jobs.saturating_sub(1)),
        };
        Jobserver { tokens, held: text::list() }
    }

    #[cfg(unix)]
    fn connect(value: &str) -> Tokens {
        use std::os::unix::io::AsRawFd;
        if value.len() > 5 && text::starts_with(value, "fifo:") {
            let fifo =
                ManuallyDrop::new(std::fs::OpenOptions::new().read(true).write(true).open(&value[5..value.len()]));
            return match &*fifo {
                Ok(fifo) => {
                    let fd = fifo.as_raw_fd();
                    Tokens::Pipe { read: fd, write: fd }
                }
                Err(_) => Tokens::Count(0),
            };
        }
        let mut comma = 0;
        while comma < value.len() && value.as_bytes()[comma] != b',' {
            comma += 1;
        }
        let read = number(&value[0..comma]);
        let write = if comma < value.len() { number(&value[comma + 1..value.len()]) } else { None };
        match (read, write) {
            (Some(read), Some(write)) if read <= i32::MAX as usize && write <= i32::MAX as usize => {
                let (read, write) = (read as i32, write as i32);
                if sys::is_open(read) && sys::is_open(write) {
                    Tokens::Pipe { read, write }
                } else {
                    // Descriptors the parent did not pass on: the implicit
                    // token only.
                    Tokens::Count(0)
                }
            }
            _ => Tokens::Count(0),
        }
    }

    #[cfg(windows)]
    fn connect(value: &str) -> Tokens {
        match sys::open(value) {
            Some(handle) => Tokens::Semaphore(handle),
            None => Tokens::Count(0),
        }
    }

    #[cfg(not(any(unix, windows)))]
    fn connect(_value: &str) -> Tokens {
        Tokens::Count(0)
    }

    /// A further token, if one comes soon.
    fn try_acquire(&mut self) -> Option<u8> {
        match &mut self.tokens {
            Tokens::Count(0) => None,
            Tokens::Count(n) => {
                *n -= 1;
                Some(b'+')
            }
            #[cfg(unix)]
            Tokens::Pipe { read, .. } => sys::try_read(*read, 5),
            #[cfg(windows)]
            Tokens::Semaphore(handle) => {
                if sys::try_acquire(*handle, 5) {
                    Some(b'+')
                } else {
                    None
                }
            }
        }
    }

    /// Gives back the reserved tokens that no command uses.
    pub fn release_held(&mut self) {
        while let Some(token) = self.held.pop() {
            self.release(token);
        }
    }

    // Only a pipe's token is a byte that goes back as it came.
    #[cfg_attr(not(unix), allow(unused_variables))]
    fn release(&mut self, token: u8) {
        match &mut self.tokens {
            Tokens::Count(n) => *n += 1,
            #[cfg(unix)]
            Tokens::Pipe { write, .. } => sys::write_byte(*write, token),
            #[cfg(windows)]
            Tokens::Semaphore(handle) => sys::release(*handle),
        }
    }

    /// Takes the further tokens that are free now, up to `wanted - 1`, and
    /// returns how many processes can run at once with them: at least one,
    /// on the implicit token.
    pub fn reserve(&mut self, wanted: usize) -> usize {
        while self.held.len() + 1 < wanted {
            match self.try_acquire() {
                Some(token) => self.held.push(token),
                None => break,
            }
        }
        self.held.len() + 1
    }

    /// Runs every command, as many at once as there are tokens, and sets
    /// each run's outcome, taking the step `before_last` when every command
    /// but the last has started and just before the last would: if it
    /// returns false, the last command is not run (its outcome says so). The
    /// commands' output should go to files: nothing reads pipes while they
    /// run.
    pub fn run_all(&mut self, runs: &mut [Run], before_last: &mut dyn BeforeLast) {
        let count = runs.len();
        let mut implicit_free = true;
        let (mut next, mut running) = (0, 0);
        while next < count || running > 0 {
            let mut progressed = false;
            for run in runs.iter_mut() {
                let ended = match &mut run.child {
                    Some(child) => ManuallyDrop::new(child.try_wait()),
                    None => continue,
                };
                run.outcome = match &*ended {
                    Ok(None) => continue,
                    Ok(Some(status)) => Ok(*status),
                    Err(err) => run_error(err, true),
                };
                run.child = None;
                running -= 1;
                self.free(run.token, &mut implicit_free);
                progressed = true;
            }
            while next < count {
                let token = if implicit_free {
                    implicit_free = false;
                    None
                } else if let Some(token) = self.held.pop() {
                    Some(token)
                } else {
                    match self.try_acquire() {
                        Some(token) => Some(token),
                        None => break,
                    }
                };
                if next + 1 == count && !before_last.ready() {
                    self.free(token, &mut implicit_free);
                } else {
                    match runs[next].command.spawn() {
                        Ok(child) => {
                            runs[next].child = Some(ManuallyDrop::new(child));
                            runs[next].token = token;
                            running += 1;
                        }
                        Err(err) => {
                            runs[next].outcome = run_error(&ManuallyDrop::new(err), false);
                            self.free(token, &mut implicit_free);
                        }
                    }
                }
                next += 1;
                progressed = true;
            }
            // Tokens that no further command needs go back at once.
            if next == count {
                self.release_held();
            }
            if !progressed {
                thread::sleep(Duration::from_millis(2));
            }
        }
    }

    /// Gives back the token of a process that ended or did not start.
    fn free(&mut self, token: Option<u8>, implicit_free: &mut bool) {
        match token {
            None => *implicit_free = true,
            Some(token) => self.release(token),
        }
    }
}
