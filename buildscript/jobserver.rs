//! Runs a build script's child processes within the parallelism cargo
//! grants it: the build script's own (implicit) token runs one process, and
//! each further process needs a token from cargo's jobserver, handed back
//! when that process ends.
//!
//! Reusable interface (`#[path = "../buildscript/jobserver.rs"] mod jobserver;`):
//! `Jobserver::from_env()`; `reserve(wanted)`, which takes the tokens that
//! are free now (up to `wanted`) and says how many processes can run at
//! once, so that work can be split for them; then `run_all(&mut commands)`,
//! which returns each command's exit status (or why it could not run) in
//! order, after all have ended and every acquired token is back.
//!
//! Unix: the jobserver named by `--jobserver-auth=` in `CARGO_MAKEFLAGS`,
//! either `fifo:PATH` or the inherited descriptors `R,W` (which stay open:
//! they belong to the parent). Without one, `NUM_JOBS` processes at once.
//! Elsewhere (Windows' named semaphore is not read) one process at a time,
//! on the implicit token.

use std::env;
use std::io;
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
            if written == 1 || std::io::Error::last_os_error().kind() != std::io::ErrorKind::Interrupted {
                return;
            }
        }
    }
}

enum Tokens {
    /// A count of further processes allowed at once.
    Count(usize),
    /// The descriptors to read tokens from and write them back to, and the
    /// fifo that was opened for them (closed when done).
    #[cfg(unix)]
    Pipe { read: i32, write: i32, _fifo: Option<std::fs::File> },
}

pub struct Jobserver {
    tokens: Tokens,
    /// Tokens acquired and not in use.
    held: Vec<u8>,
}

/// The value of the last `--jobserver-auth=` (or older `--jobserver-fds=`)
/// in `makeflags`.
fn auth(makeflags: &str) -> Option<&str> {
    let mut found = None;
    for word in makeflags.split_whitespace() {
        if let Some(value) = word.strip_prefix("--jobserver-auth=").or_else(|| word.strip_prefix("--jobserver-fds=")) {
            found = Some(value);
        }
    }
    found
}

impl Jobserver {
    /// The jobserver cargo gives build scripts, else `NUM_JOBS`.
    pub fn from_env() -> Jobserver {
        let jobs = env::var("NUM_JOBS").ok().and_then(|n| n.parse::<usize>().ok()).unwrap_or(1);
        let makeflags = env::var("CARGO_MAKEFLAGS").unwrap_or_default();
        let tokens = match auth(&makeflags) {
            Some(value) => Jobserver::connect(value),
            None if cfg!(unix) => Tokens::Count(jobs.max(1) - 1),
            None => Tokens::Count(0),
        };
        Jobserver { tokens, held: Vec::new() }
    }

    #[cfg(unix)]
    fn connect(value: &str) -> Tokens {
        use std::os::unix::io::AsRawFd;
        if let Some(path) = value.strip_prefix("fifo:") {
            return match std::fs::OpenOptions::new().read(true).write(true).open(path) {
                Ok(fifo) => {
                    let fd = fifo.as_raw_fd();
                    Tokens::Pipe { read: fd, write: fd, _fifo: Some(fifo) }
                }
                Err(_) => Tokens::Count(0),
            };
        }
        let mut parts = value.splitn(2, ',');
        let read = parts.next().and_then(|n| n.parse::<i32>().ok());
        let write = parts.next().and_then(|n| n.parse::<i32>().ok());
        match (read, write) {
            (Some(read), Some(write)) if sys::is_open(read) && sys::is_open(write) => {
                Tokens::Pipe { read, write, _fifo: None }
            }
            // Descriptors the parent did not pass on: the implicit token only.
            _ => Tokens::Count(0),
        }
    }

    #[cfg(not(unix))]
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
        }
    }

    fn release_held(&mut self) {
        while let Some(token) = self.held.pop() {
            self.release(token);
        }
    }

    fn release(&mut self, token: u8) {
        match &mut self.tokens {
            Tokens::Count(n) => *n += 1,
            #[cfg(unix)]
            Tokens::Pipe { write, .. } => sys::write_byte(*write, token),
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

    /// Runs every command, as many at once as there are tokens, and returns
    /// their outcomes in order. The commands' output should go to files:
    /// nothing reads pipes while they run.
    pub fn run_all(&mut self, commands: &mut [Command]) -> Vec<io::Result<ExitStatus>> {
        let mut outcomes: Vec<io::Result<ExitStatus>> = Vec::new();
        for _ in 0..commands.len() {
            outcomes.push(Err(io::Error::new(io::ErrorKind::Other, "not run")));
        }
        // Each running child with its token (`None`: the implicit one).
        let mut running: Vec<(usize, Child, Option<u8>)> = Vec::new();
        let mut implicit_free = true;
        let mut next = 0;
        while next < commands.len() || !running.is_empty() {
            let mut progressed = false;
            let mut i = 0;
            while i < running.len() {
                let ended = match running[i].1.try_wait() {
                    Ok(None) => None,
                    Ok(Some(status)) => Some(Ok(status)),
                    Err(err) => Some(Err(err)),
                };
                match ended {
                    None => i += 1,
                    Some(outcome) => {
                        let (index, _, token) = running.swap_remove(i);
                        outcomes[index] = outcome;
                        match token {
                            None => implicit_free = true,
                            Some(token) => self.release(token),
                        }
                        progressed = true;
                    }
                }
            }
            while next < commands.len() {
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
                match commands[next].spawn() {
                    Ok(child) => running.push((next, child, token)),
                    Err(err) => {
                        outcomes[next] = Err(err);
                        match token {
                            None => implicit_free = true,
                            Some(token) => self.release(token),
                        }
                    }
                }
                next += 1;
                progressed = true;
            }
            // Tokens that no further command needs go back at once.
            if next == commands.len() {
                self.release_held();
            }
            if !progressed {
                thread::sleep(Duration::from_millis(2));
            }
        }
        outcomes
    }
}

/// Reserved tokens go back also when the work they were for is not run.
impl Drop for Jobserver {
    fn drop(&mut self) {
        self.release_held();
    }
}
