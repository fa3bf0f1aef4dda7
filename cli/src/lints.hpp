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
    Misplaced,
    InnerAttribute,
    UnknownMacro,
    KeyValue,
    ImpossibleDate,
    OnMacroCall,
    // The compiler's own lint for lint names it does not know, here those
    // given on the command line or in allow comments.
    UnknownLints,
};

enum class Level { Allow, Warn, Deny };

struct LintInfo {
    Lint lint;
    const char* name;  // without the `toolgate::` tool prefix
    Level default_level;
    // What `--explain` prints, and the JSON's `code.explanation`.
    const char* explanation;
    bool tool = true;  // toolgate's own, named `toolgate::NAME`; else the compiler's
};

extern const LintInfo kLints[16];

const LintInfo& lint_info(Lint lint);
// `always_true` or `toolgate::always_true`; `unknown_lints`.
std::optional<Lint> lint_named(std::string_view name);
// `toolgate::always_true`; `unknown_lints`.
std::string lint_path(Lint lint);
// The lint whose name is closest to the unknown `name`, written as `name`
// is (with or without `toolgate::`), when one is close enough to be a slip.
std::optional<std::string> similar_lint(std::string_view name);

}  // namespace toolgate::cli

#endif
