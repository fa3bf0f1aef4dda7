//! The build scripts' one failure: a message that stops the build. Helpers
//! return it up to `main`, which prints it for cargo to show and exits.

use std::process;

/// Why the build cannot go on, in words for the user.
pub struct Error {
    pub message: String,
}

impl Error {
    pub fn new(message: String) -> Error {
        Error { message }
    }

    /// Prints the message as cargo shows a build script's error, and stops.
    pub fn exit(&self) -> ! {
        eprintln!("error: {}", self.message.trim_end());
        process::exit(1);
    }
}

pub type Result<T> = std::result::Result<T, Error>;
