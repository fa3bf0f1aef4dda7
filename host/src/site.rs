//! Where the `::` of an absolute path that the host writes resolves: the
//! core's and the host's `::core::compile_error!` name the crate `core` on
//! every edition.

use proc_macro::Span;

/// `span` for a `::` that starts an absolute path: as it is where the crate
/// being compiled is of edition 2018 or later, where `::core` names the crate
/// `core`; in a 2015 crate, `::` names the crate root there, so the token
/// resolves at the macro's own site (of edition 2021) instead. That costs the
/// message a note that it comes from a macro, so it is done only where needed.
pub(crate) fn path_root(span: Span) -> Span {
    if edition_2018_or_later() {
        span
    } else {
        span.resolved_at(Span::mixed_site())
    }
}

/// Whether the compiler was told an edition of 2018 or later for the crate it
/// compiles (cargo always passes `--edition`; the compiler's default is 2015).
pub(crate) fn edition_2018_or_later() -> bool {
    let mut after_flag = false;
    for arg in std::env::args_os() {
        let arg = arg.to_string_lossy();
        let value = if after_flag { Some(&arg[..]) } else { arg.strip_prefix("--edition=") };
        after_flag = arg == "--edition";
        if let Some(edition) = value {
            return edition != "2015";
        }
    }
    false
}
