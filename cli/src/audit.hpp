// `toolgate audit`: the version gates of the packages cargo compiles.
#ifndef TOOLGATE_CLI_AUDIT_HPP
#define TOOLGATE_CLI_AUDIT_HPP

#include "options.hpp"
#include "outcome.hpp"

namespace toolgate::cli {

// Reports the findings of every use of the macros in the selected packages
// (or under the given paths), each judged by its own package; with `--fix`,
// first applies the fixes of the always-true gates. `color` says whether
// standard error takes the compiler's colours.
Outcome run_audit(const AuditOptions& options, bool color);

}  // namespace toolgate::cli

#endif
