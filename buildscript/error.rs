//! The build scripts' one failure: a message that stops the build. Helpers
//! return it up to `main`, which prints it for cargo to show and exits.

use super::text::{self, keep};
use std::fmt;
use std::io;
use std::process::{self, Output};

/// Why the build cannot go on, in words for the user. A kept text, so that
/// an error is passed on without drop code.
#[derive(Clone, Copy)]
pub struct Error {
    pub message: &'static str,
}

impl Error {
    pub fn new(message: &'static str) -> Error {
        Error { message }
    }

    /// "`what`: `cause`", for a failure whose cause is an I/O error.
    pub fn because(what: &str, cause: &io::Error) -> Error {
        let message = text::text(what);
        message.push_str(": ");
        text::push_io(message, cause);
        Error::new(keep(message))
    }

    /// Prints the message as cargo shows a build script's error, naming
    /// `program` (the package being built) as its source, and stops.
    pub fn exit(self, program: &str) -> ! {
        eprintln!("error: {}: {}", program, self);
        process::exit(1);
    }
}

/// The message without the white space a child's output leaves at its end.
impl fmt::Display for Error {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        let bytes = self.message.as_bytes();
        let mut end = bytes.len();
        while end > 0 && bytes[end - 1].is_ascii_whitespace() {
            end -= 1;
        }
        f.write_str(&self.message[0..end])
    }
}

pub type Result<T> = std::result::Result<T, Error>;

/// Appends "`what` failed (`status`):" and a new line, for what it printed.
pub fn push_failure(text: &mut String, what: &str, status: &dyn fmt::Display) {
    text.push_str(what);
    text.push_str(" failed (");
    text::push_display(text, status);
    text.push_str("):\n");
}

/// Appends what a finished process printed, its standard output then its
/// error.
pub fn push_printed(text: &mut String, output: &Output) {
    text::push_bytes(text, &output.stdout);
    text::push_bytes(text, &output.stderr);
}
