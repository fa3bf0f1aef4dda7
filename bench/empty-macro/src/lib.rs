//! Intentionally empty: only the cost of being a proc-macro crate with a
//! version-detecting build script is measured.
