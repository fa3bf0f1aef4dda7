// `cargo toolgate check`: `cargo check` and the audit in one stream, for an
// editor's check command (rust-analyzer's `check.overrideCommand`), which
// then loses none of the compiler's diagnostics.
#ifndef TOOLGATE_CLI_CARGO_CHECK_HPP
#define TOOLGATE_CLI_CARGO_CHECK_HPP

#include "options.hpp"
#include "outcome.hpp"

namespace toolgate::cli {

// Runs `$CARGO check` (else `cargo check`) with cargo's arguments, its
// standard error passed through; then audits what it checked. Standard
// output is cargo's messages, then the audit's, then one `build-finished`
// line that fails when either does; the status is cargo's, else 101 when
// the audit found an error. In JSON, a finding the compiler reported at the
// same place is left out.
Outcome run_check(const CheckOptions& options, bool color);

}  // namespace toolgate::cli

#endif
