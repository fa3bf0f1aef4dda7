//! The build script's jobserver client on its own: with the tokens of a
//! fifo or a pipe jobserver, no more processes run at once than there are
//! tokens (plus the implicit one), every token comes back, and the
//! inherited descriptors stay open.
#![cfg(unix)]

#[allow(dead_code)]
#[path = "../buildscript/jobserver.rs"]
mod jobserver;
#[allow(dead_code)]
#[path = "../buildscript/text.rs"]
mod text;

mod support;

use std::env;
use std::fs;
use std::io::{Read, Write};
use std::os::unix::io::{AsRawFd, FromRawFd};
use std::path::Path;
use std::process::Command;
use std::sync::mpsc;
use std::thread;
use std::time::Duration;
use support::{run, scratch};

/// The runs of six commands that each count themselves in `dir` while they
/// run.
fn counting_runs(dir: &Path) -> Vec<jobserver::Run> {
    let count = format!("cd '{}' && flock lock sh -c", dir.display());
    let script = format!(
        "{count} 'n=$(($(cat now 2>/dev/null || echo 0) + 1)); echo $n > now; echo $n >> seen'; sleep 0.1; \
         {count} 'echo $(($(cat now) - 1)) > now'",
        count = count
    );
    (0..6)
        .map(|_| {
            let command = Box::leak(Box::new(Command::new("sh")));
            command.arg("-c").arg(&script);
            jobserver::Run::new(command)
        })
        .collect()
}

fn most_at_once(dir: &Path) -> u32 {
    let seen = fs::read_to_string(dir.join("seen")).unwrap();
    seen.lines().map(|n| n.trim().parse::<u32>().unwrap()).max().unwrap()
}

/// Reads what is in `pipe` now: every byte that arrives within a short wait.
fn drain<R: Read + Send + 'static>(mut pipe: R) -> Vec<u8> {
    let (send, receive) = mpsc::channel();
    thread::spawn(move || {
        let mut byte = [0u8];
        while pipe.read_exact(&mut byte).is_ok() {
            if send.send(byte[0]).is_err() {
                break;
            }
        }
    });
    let mut bytes = Vec::new();
    while let Ok(byte) = receive.recv_timeout(Duration::from_millis(300)) {
        bytes.push(byte);
    }
    bytes
}

/// An anonymous pipe (by hand: the test also runs on old compilers).
fn pipe() -> (fs::File, fs::File) {
    extern "C" {
        fn pipe(fds: *mut std::os::raw::c_int) -> std::os::raw::c_int;
    }
    let mut fds = [0; 2];
    assert_eq!(unsafe { pipe(fds.as_mut_ptr()) }, 0);
    unsafe { (fs::File::from_raw_fd(fds[0]), fs::File::from_raw_fd(fds[1])) }
}

/// The outcomes as text: each exit status, or why the command did not run.
fn shown(runs: &[jobserver::Run]) -> Vec<String> {
    runs.iter().map(|r| r.outcome.map_or_else(|err| err.why.to_string(), |status| status.to_string())).collect()
}

fn run_with(makeflags: &str, dir: &Path) {
    env::set_var("CARGO_MAKEFLAGS", makeflags);
    let mut runs = counting_runs(dir);
    jobserver::Jobserver::from_env().run_all(&mut runs, &mut || true);
    assert!(runs.iter().all(|r| r.outcome.map_or(false, |s| s.success())), "{:?}", shown(&runs));
}

#[test]
fn tokens_limit_the_processes_and_all_come_back() {
    // A fifo jobserver holding one token: two at once.
    let dir = scratch("jobserver-fifo");
    let fifo = dir.join("fifo");
    run(Command::new("mkfifo").arg(&fifo));
    let mut server = fs::OpenOptions::new().read(true).write(true).open(&fifo).unwrap();
    server.write_all(b"x").unwrap();
    run_with(&format!("-j --jobserver-auth=fifo:{}", fifo.display()), &dir);
    assert_eq!(most_at_once(&dir), 2, "one token and the implicit one");
    assert_eq!(drain(server), b"x", "the token did not come back as it was");

    // An inherited pipe holding two tokens, named by its descriptors (the
    // older --jobserver-fds spelling comes first, as cargo writes both).
    let dir = scratch("jobserver-pipe");
    let (reader, mut writer) = pipe();
    writer.write_all(b"ab").unwrap();
    let (r, w) = (reader.as_raw_fd(), writer.as_raw_fd());
    run_with(&format!("-j --jobserver-fds={r},{w} --jobserver-auth={r},{w}"), &dir);
    assert_eq!(most_at_once(&dir), 3, "two tokens and the implicit one");
    writer.write_all(b"!").unwrap();
    let mut back = drain(reader);
    back.sort_unstable();
    assert_eq!(back, b"!ab", "the descriptors were closed or a token was lost");

    // Descriptors that are not open: the implicit token only.
    let dir = scratch("jobserver-closed");
    run_with("-j --jobserver-auth=900,901", &dir);
    assert_eq!(most_at_once(&dir), 1);

    // Reserving takes the free tokens, no more than wanted, and says how
    // many processes can run; the commands then run on them, and every
    // token is back after the commands, or when none ran.
    let dir = scratch("jobserver-reserve");
    let fifo = dir.join("fifo");
    run(Command::new("mkfifo").arg(&fifo));
    let mut server = fs::OpenOptions::new().read(true).write(true).open(&fifo).unwrap();
    server.write_all(b"xy").unwrap();
    env::set_var("CARGO_MAKEFLAGS", format!("-j --jobserver-auth=fifo:{}", fifo.display()));
    let mut jobserver = jobserver::Jobserver::from_env();
    assert_eq!(jobserver.reserve(2), 2, "one token and the implicit one");
    assert_eq!(jobserver.reserve(3), 3, "one more token");
    let mut runs = counting_runs(&dir);
    jobserver.run_all(&mut runs, &mut || true);
    assert!(runs.iter().all(|r| r.outcome.map_or(false, |s| s.success())), "{:?}", shown(&runs));
    assert_eq!(most_at_once(&dir), 3, "the reserved tokens ran the commands");
    let mut jobserver = jobserver::Jobserver::from_env();
    assert_eq!(jobserver.reserve(8), 3, "both tokens and the implicit one");
    jobserver.release_held();
    let mut back = drain(server);
    back.sort_unstable();
    assert_eq!(back, b"xy", "a reserved token did not come back");

    // Without a jobserver, NUM_JOBS; one job is the implicit token.
    env::remove_var("CARGO_MAKEFLAGS");
    for (jobs, wanted, expected) in [("4", 8, 4), ("4", 2, 2), ("1", 8, 1)] {
        env::set_var("NUM_JOBS", jobs);
        assert_eq!(jobserver::Jobserver::from_env().reserve(wanted), expected, "NUM_JOBS={} wanted {}", jobs, wanted);
    }
}

/// The step before the last command runs once every other command has
/// started, and the last command runs only if the step succeeds.
#[test]
fn the_last_command_waits_for_the_step_before_it() {
    let dir = scratch("jobserver-before-last");
    for (succeeds, expected) in [(true, "a b c\n"), (false, "a b\n")] {
        let log = dir.join(format!("log-{}", succeeds));
        let mut runs: Vec<jobserver::Run> = ["a", "b", "c"]
            .iter()
            .map(|word| {
                let command = Box::leak(Box::new(Command::new("sh")));
                command.arg("-c").arg(format!("printf '%s ' {} >> '{}'", word, log.display()));
                jobserver::Run::new(command)
            })
            .collect();
        let mut steps = 0;
        jobserver::Jobserver::from_env().run_all(&mut runs, &mut || {
            steps += 1;
            succeeds
        });
        assert_eq!(steps, 1);
        let ran: Vec<bool> = runs.iter().map(|r| r.outcome.map_or(false, |s| s.success())).collect();
        assert_eq!(ran, [true, true, succeeds], "{:?}", shown(&runs));
        let mut words = fs::read_to_string(&log).unwrap().split_whitespace().map(String::from).collect::<Vec<_>>();
        words.sort();
        assert_eq!(words.join(" ") + "\n", expected);
    }
}
