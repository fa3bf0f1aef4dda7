// `toolgate audit`: the version gates of the packages cargo compiles.
#ifndef TOOLGATE_CLI_AUDIT_HPP
#define TOOLGATE_CLI_AUDIT_HPP

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gates.hpp"
#include "options.hpp"
#include "outcome.hpp"
#include "packages.hpp"

namespace toolgate::cli {

// Reports the findings of every use of the macros in the selected packages
// (or under the given paths), each judged by its own package; with `--fix`,
// first applies the fixes of the always-true gates. `color` says whether
// standard error takes the compiler's colours.
Outcome run_audit(const AuditOptions& options, bool color);

// A package as the audit judges it: by its minimum release, shown with
// where that comes from ("minimum supported release 1.70.0, from Cargo.toml").
struct JudgedPackage {
    Package package;
    Msrv minimum;
    std::string origin;
};

// One file that uses the macros, as the audit reads it.
struct FileUses {
    std::size_t package;      // into the packages selected
    const std::string& path;  // as messages show it
    std::string_view text;
    const LexedFile& lexed;
    std::vector<Use>& uses;
};

// Selects the packages and reads their files as `run_audit` does, handing
// each file that uses the macros and no --exclude-files skips to `visit`
// (from several threads at once) in place of the checks. Nothing when the
// selection succeeds, with its warnings (excludes that skip nothing) in
// `warnings`; else the outcome that stops it, as the audit's.
std::optional<Outcome> read_uses(const AuditOptions& options, std::vector<JudgedPackage>& packages,
                                 std::string& warnings, const std::function<void(const FileUses&)>& visit);

}  // namespace toolgate::cli

#endif
