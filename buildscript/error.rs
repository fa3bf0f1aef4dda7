//! The build scripts' one failure: a message that stops the build. Helpers
//! return it up to `main`, which prints it for cargo to show and exits.

use std::process::{self, Output};

/// Why the build cannot go on, in words for the user.
pub struct Error {
    pub message: String,
}

impl Error {
    pub fn new(message: String) -> Error {
        Error { message }
    }

    /// Prints the message as cargo shows a build script's error, naming
    /// `program` (the package being built) as its source, and stops.
    pub fn exit(&self, program: &str) -> ! {
        eprintln!("error: {}: {}", program, self.message.trim_end());
        process::exit(1);
    }
}

pub type Result<T> = std::result::Result<T, Error>;

/// What a finished process printed, its standard output then its error.
pub fn printed(output: &Output) -> String {
    let mut text = String::from_utf8_lossy(&output.stdout).into_owned();
    text.push_str(&String::from_utf8_lossy(&output.stderr));
    text
}
