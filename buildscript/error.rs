//! The build scripts' one failure: a message that stops the build. Helpers
//! return it up to `main`, which prints it for cargo to show and exits.

use std::fmt;
use std::process::{self, Output};

/// Why the build cannot go on, in words for the user.
pub struct Error {
    pub message: String,
}

impl Error {
    pub fn new(message: String) -> Error {
        Error { message }
    }

    /// "`what`: `cause`", for a failure whose cause is another error. The
    /// cause is taken as `&dyn Display`, so that each kind of error adds no
    /// formatting code of its own to the script.
    pub fn because(what: &str, cause: &dyn fmt::Display) -> Error {
        let mut message = String::from(what);
        message.push_str(": ");
        push_display(&mut message, cause);
        Error::new(message)
    }

    /// Prints the message as cargo shows a build script's error, naming
    /// `program` (the package being built) as its source, and stops.
    pub fn exit(&self, program: &str) -> ! {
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

/// "`what` failed (`status`):" and what it printed, on lines of their own.
pub fn failure(what: &str, status: &dyn fmt::Display, printed: &str) -> String {
    let mut text = String::from(what);
    text.push_str(" failed (");
    push_display(&mut text, status);
    text.push_str("):\n");
    text.push_str(printed);
    text
}

/// Appends `value` as it displays. The values that messages show are
/// formatted here, in one place: each `format!` of another shape is more
/// code in the script.
pub fn push_display(text: &mut String, value: &dyn fmt::Display) {
    let _ = fmt::Write::write_fmt(text, format_args!("{}", value));
}

/// What a finished process printed, its standard output then its error.
pub fn printed(output: &Output) -> String {
    let mut text = String::from_utf8_lossy(&output.stdout).into_owned();
    text.push_str(&String::from_utf8_lossy(&output.stderr));
    text
}
