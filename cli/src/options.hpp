// The command line: `toolgate eval ...`, `toolgate audit ...`, `toolgate
// check ...` and `toolgate matrix ...`, also run by cargo as
// `cargo toolgate ...`.
#ifndef TOOLGATE_CLI_OPTIONS_HPP
#define TOOLGATE_CLI_OPTIONS_HPP

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lints.hpp"

namespace toolgate::cli {

// Exit statuses, as cargo's: 101 for a failed build (here the audit's
// errors, or what stops it), 1 for a command line it cannot read.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitMalformed = 1;  // eval: a malformed selector
constexpr int kExitErrors = 101;

// The help of a command ("" for the overview) in cargo's layout and colours,
// as `cargo toolgate` or `toolgate` names itself; the version line.
std::string help_text(const std::string& command, bool color, bool run_by_cargo);
std::string version_line();

enum class ColorChoice { Auto, Always, Never };

struct EvalOptions {
    std::string selector;
    std::optional<std::string> rustc;  // version text; default: ask `$RUSTC -vV`
    ColorChoice color = ColorChoice::Auto;
};

enum class MessageFormat { Human, Short, Json };

// What cargo's `json-diagnostic-short`, `json-diagnostic-rendered-ansi` and
// `json-render-diagnostics` change about `json`.
struct JsonStyle {
    bool short_rendered = false;      // each message's `rendered` is its short form
    bool ansi_rendered = false;       // ... in the compiler's colours
    bool render_diagnostics = false;  // diagnostics on standard error as text, not in the JSON
};

// A lint given to -A/-W/-D that the audit does not have: warned about as the
// compiler does.
struct UnknownLint {
    std::string name;  // as given
    std::string flag;  // "-D", "-W" or "-A"
};

struct AuditOptions {
    std::vector<std::string> paths;   // explicit files or trees; default: what cargo compiles
    std::optional<std::string> msrv;  // default: each package's rust-version
    std::optional<std::string> manifest_path;
    std::vector<std::string> packages;  // -p NAME
    bool workspace = false;
    std::vector<std::string> exclude_packages;  // --exclude SPEC
    std::vector<std::string> excludes;          // --exclude-files GLOB
    // -A/-W/-D in order: a lint, or the group `warnings` (held as nothing).
    std::vector<std::pair<std::optional<Lint>, Level>> levels;
    std::vector<UnknownLint> unknown_lints;
    MessageFormat format = MessageFormat::Human;
    JsonStyle json;
    ColorChoice color = ColorChoice::Auto;
    std::optional<std::string> explain;  // --explain LINT
    bool quiet = false;
    bool fix = false;
    bool allow_dirty = false;
    bool allow_no_vcs = false;
};

// `cargo toolgate check ...`: the audit's options, and every argument as
// given, for `cargo check`.
struct CheckOptions {
    AuditOptions audit;
    std::vector<std::string> cargo_args;
};

struct MatrixOptions {
    AuditOptions selection;            // the packages, files and message format, as the audit reads them
    bool github = false;               // `--format github`: the matrix as GitHub Actions reads it
    std::optional<std::string> until;  // the newest stable release; default: the schedule's today
    std::vector<std::string> check;    // toolchains, comma-separated, or files of one a line
    bool verbose = false;
};

// The text cargo's usage errors have: `error: MESSAGE`, the usage of
// `command` (a command's name, or anything else for the tool's), and where to
// find help.
std::string usage_error_text(const std::string& message, const std::string& command, bool run_by_cargo, bool color);

struct HelpRequest {
    std::string command;  // "" for the overview
};
struct VersionRequest {};

using Command = std::variant<EvalOptions, AuditOptions, CheckOptions, MatrixOptions, HelpRequest, VersionRequest>;

// The command, or nothing with the problem in `error`. `args` excludes the
// program name, and the `toolgate` cargo puts first when running
// `cargo-toolgate`.
std::optional<Command> parse_command_line(const std::vector<std::string>& args, std::string& error);

// Whether to colour output for a terminal: `--color`, then cargo's
// CARGO_TERM_COLOR, then CLICOLOR_FORCE and NO_COLOR, then whether the
// stream is a terminal.
bool use_color(ColorChoice choice, bool is_terminal);

}  // namespace toolgate::cli

#endif
