// `toolgate audit [PATH] [--msrv RELEASE] [--format text|json]`.
#ifndef TOOLGATE_CLI_AUDIT_HPP
#define TOOLGATE_CLI_AUDIT_HPP

#include "options.hpp"
#include "outcome.hpp"

namespace toolgate::cli {

// Reports the malformed, always-true and always-false selectors of every use
// of the macros under the path; status 1 when there is any.
Outcome run_audit(const AuditOptions& options);

}  // namespace toolgate::cli

#endif
