// What the audit reports: each kind of finding is a lint with a name and a
// default level, which the command line and allow comments can change.
#ifndef TOOLGATE_CLI_LINTS_HPP
#define TOOLGATE_CLI_LINTS_HPP

#include <optional>
#include <string>
#include <string_view>

namespace toolgate::cli {

enum class Lint {
    Malformed,
    AlwaysTrue,
    AlwaysFalse,
    BelowDeriveOrTest,
    FileModule,
    ConstOnNonFn,
    MalformedAttrList,
    OnStatement,
    ConstOnConstFn,
};

enum class Level { Allow, Warn, Deny };

struct LintInfo {
    Lint lint;
    const char* name;  // without the `toolgate::` tool prefix
    Level default_level;
};

extern const LintInfo kLints[9];

const LintInfo& lint_info(Lint lint);
// `always_true` or `toolgate::always_true`.
std::optional<Lint> lint_named(std::string_view name);
// `toolgate::always_true`.
std::string lint_path(Lint lint);

}  // namespace toolgate::cli

#endif
