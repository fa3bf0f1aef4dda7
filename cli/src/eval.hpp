// `toolgate eval SELECTOR [--rustc VERSION-TEXT]`.
#ifndef TOOLGATE_CLI_EVAL_HPP
#define TOOLGATE_CLI_EVAL_HPP

#include <optional>
#include <string>

#include "options.hpp"
#include "outcome.hpp"

namespace toolgate::cli {

// Reads the selector as `cfg!` does and prints `true` or `false` for the
// compiler; a malformed selector prints the message under the selector, in
// the compiler's colours when `color`.
Outcome run_eval(const EvalOptions& options, bool color);

// The output of `$RUSTC -vV` (else `rustc -vV`, found on PATH); nothing when
// it cannot be run or fails, with the reason in `error`.
std::optional<std::string> ask_rustc(std::string& error);

}  // namespace toolgate::cli

#endif
