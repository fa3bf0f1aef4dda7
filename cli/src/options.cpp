#include "options.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#ifndef TOOLGATE_CLI_VERSION
#error "TOOLGATE_CLI_VERSION is set by the build (CMake or cargo) from cli/Cargo.toml"
#endif

namespace toolgate::cli {
namespace {

const char* const kOverview =
    "toolgate: check a crate's compiler-version gates\n"
    "\n"
    "usage: toolgate <COMMAND> [OPTIONS]\n"
    "       cargo toolgate <COMMAND> [OPTIONS]\n"
    "\n"
    "commands:\n"
    "  eval   decide a selector for a compiler: `true` or `false`\n"
    "  audit  report malformed gates, gates that are always true or always\n"
    "         false at the minimum supported release, and gates that break on\n"
    "         other compilers; `--fix` removes the always-true ones\n"
    "  matrix the fewest toolchains that build every gate both ways, for CI\n"
    "  help   print the help of a command\n"
    "\n"
    "options:\n"
    "  -h, --help     print help (`toolgate audit --help` for a command's)\n"
    "  -V, --version  print the version\n";

const char* const kEvalHelp =
    "toolgate eval: decide a selector for a compiler\n"
    "\n"
    "usage: toolgate eval SELECTOR [--rustc VERSION-TEXT]\n"
    "\n"
    "Prints `true` or `false`: SELECTOR (as `cfg!` reads it) decided for the\n"
    "compiler described by VERSION-TEXT (`1.79.0`, `rustc 1.81.0-beta.3`, the\n"
    "output of `rustc -vV`), by default the one `$RUSTC -vV` (else `rustc -vV`)\n"
    "prints.\n"
    "\n"
    "options:\n"
    "      --rustc VERSION-TEXT    the compiler to decide for\n"
    "      --color auto|always|never\n"
    "  -h, --help                  print this help\n"
    "\n"
    "exit status: 0 decided, 1 malformed selector, 2 usage error.\n";

const char* const kAuditHelp =
    "toolgate audit: check the version gates of the packages in a workspace\n"
    "\n"
    "usage: toolgate audit [OPTIONS] [PATH...]\n"
    "\n"
    "Reads every file cargo compiles for the selected packages (each target's\n"
    "root and the modules it declares) and judges each use of toolgate's macros\n"
    "by its own package's `rust-version` and dependency names. With PATH, the\n"
    "`.rs` files under PATH instead, each judged by the package it lies in.\n"
    "\n"
    "package selection:\n"
    "      --manifest-path PATH    the Cargo.toml to start from\n"
    "  -p, --package SPEC          audit this package: NAME or NAME@VERSION\n"
    "                              (repeatable)\n"
    "      --workspace             audit every member of the workspace\n"
    "      --msrv RELEASE          judge everything by this minimum release\n"
    "      --exclude GLOB          skip files matching GLOB, read as gitignore\n"
    "                              reads it, relative to the workspace root:\n"
    "                              `dir/**` is all below dir, `**/x` x in any\n"
    "                              directory, a GLOB without `/` at any depth\n"
    "                              (repeatable)\n"
    "\n"
    "lint levels (LINT is `warnings` or a lint such as `always_true`):\n"
    "  -A, --allow LINT            -W, --warn LINT            -D, --deny LINT\n"
    "      lints: malformed (error), always_true (warning), always_false\n"
    "      (warning), below_derive_or_test, file_module, const_on_non_fn,\n"
    "      malformed_attr_list, on_statement, const_on_const_fn (errors); all\n"
    "      named `toolgate::NAME`; and the compiler's unknown_lints (warning).\n"
    "      At a use: `// toolgate: allow(always_true)` on the line above.\n"
    "\n"
    "output:\n"
    "      --message-format FMT    human, short, json (one cargo message a line\n"
    "                              on stdout), or as cargo: json-diagnostic-short,\n"
    "                              json-diagnostic-rendered-ansi,\n"
    "                              json-render-diagnostics; comma-separated\n"
    "      --color auto|always|never\n"
    "\n"
    "fixing:\n"
    "      --fix                   remove the gates that are always true, and\n"
    "                              the imports of toolgate they leave unused\n"
    "      --allow-dirty           fix even with uncommitted changes\n"
    "      --allow-no-vcs          fix outside a git work tree\n"
    "  -h, --help                  print this help\n"
    "\n"
    "exit status: 0 no errors (warnings allowed), 1 errors or denied warnings,\n"
    "2 usage error.\n";

const char* const kMatrixHelp =
    "toolgate matrix: the toolchains a CI must build so that every gate is\n"
    "compiled both where it holds and where it does not\n"
    "\n"
    "usage: toolgate matrix [OPTIONS] [PATH...]\n"
    "\n"
    "Reads the gates as `toolgate audit` does and splits the compilers at or\n"
    "above the minimum supported release into classes that decide every gate\n"
    "alike; prints one toolchain of each, as rustup names it: the oldest stable\n"
    "release of the class (`stable` for the newest), else its oldest beta, else\n"
    "its first nightly (`nightly-2024-11-20`). The minimum and the newest\n"
    "stable release are always among them.\n"
    "\n"
    "package selection: --manifest-path PATH, -p SPEC, --workspace, --msrv\n"
    "RELEASE, --exclude GLOB, as for `toolgate audit`\n"
    "\n"
    "options:\n"
    "      --until RELEASE         the newest stable release (default: the one\n"
    "                              the release schedule gives for today)\n"
    "      --check TOOLCHAINS      the classes these toolchains leave unbuilt, and\n"
    "                              the toolchains that are redundant: a comma-\n"
    "                              separated list, or a file of one a line\n"
    "                              (repeatable)\n"
    "      --format github         print `{\"toolchain\":[...]}` for a GitHub\n"
    "                              Actions `strategy.matrix`\n"
    "      --message-format FMT    human or json (one object a line on stdout)\n"
    "  -v, --verbose               list each toolchain's gates by file:line\n"
    "      --color auto|always|never\n"
    "  -h, --help                  print this help\n"
    "\n"
    "exit status: 0 done (with --check: every class built), 1 a class left\n"
    "unbuilt, 2 usage error.\n";

struct Spec {
    const char* long_name;
    char short_name;  // 0 for none
    bool takes_value;
};

const Spec kEvalSpecs[] = {{"--rustc", 0, true}, {"--color", 0, true}};
const Spec kAuditSpecs[] = {
    {"--msrv", 0, true},           {"--manifest-path", 0, true}, {"--package", 'p', true}, {"--workspace", 0, false},
    {"--exclude", 0, true},        {"--allow", 'A', true},       {"--warn", 'W', true},    {"--deny", 'D', true},
    {"--message-format", 0, true}, {"--color", 0, true},         {"--fix", 0, false},      {"--allow-dirty", 0, false},
    {"--allow-no-vcs", 0, false},
};

const Spec kMatrixSpecs[] = {
    {"--msrv", 0, true},           {"--manifest-path", 0, true}, {"--package", 'p', true},  {"--workspace", 0, false},
    {"--exclude", 0, true},        {"--until", 0, true},         {"--check", 0, true},      {"--format", 0, true},
    {"--message-format", 0, true}, {"--color", 0, true},         {"--verbose", 'v', false},
};

struct Parsed {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // long name, value ("" for flags)
    bool help = false;
};

template <std::size_t N>
bool read_args(const std::vector<std::string>& args, const std::string& command, const Spec (&specs)[N], Parsed& parsed,
               std::string& error) {
    bool options_done = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            parsed.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            continue;
        }
        const Spec* spec = nullptr;
        std::optional<std::string> value;
        for (const Spec& s : specs) {
            std::size_t n = std::strlen(s.long_name);
            if (arg.compare(0, n, s.long_name) == 0 && (arg.size() == n || (s.takes_value && arg[n] == '='))) {
                spec = &s;
                if (arg.size() > n) value = arg.substr(n + 1);
            } else if (s.short_name && arg[0] == '-' && arg[1] == s.short_name) {
                spec = &s;  // `-p NAME` or `-pNAME`
                if (arg.size() > 2) value = arg.substr(2);
            }
            if (spec) break;
        }
        if (!spec) {
            error = "unknown option `" + arg + "` for `" + command + "`";
            return false;
        }
        if (spec->takes_value && !value) {
            if (i + 1 == args.size()) {
                error = "`" + std::string(spec->long_name) + "` needs a value";
                return false;
            }
            value = args[++i];
        }
        parsed.options.emplace_back(spec->long_name, value.value_or(""));
    }
    return true;
}

// A value given at most once.
bool single(const Parsed& parsed, const char* name, std::optional<std::string>& out, std::string& error) {
    for (const auto& [option, value] : parsed.options) {
        if (option != name) continue;
        if (out) {
            error = "`" + std::string(name) + "` given twice";
            return false;
        }
        out = value;
    }
    return true;
}

bool flag(const Parsed& parsed, const char* name) {
    for (const auto& [option, value] : parsed.options)
        if (option == name) return true;
    return false;
}

bool color_option(const Parsed& parsed, ColorChoice& color, std::string& error) {
    std::optional<std::string> text;
    if (!single(parsed, "--color", text, error)) return false;
    if (!text) return true;
    if (*text == "auto")
        color = ColorChoice::Auto;
    else if (*text == "always")
        color = ColorChoice::Always;
    else if (*text == "never")
        color = ColorChoice::Never;
    else {
        error = "`--color` is `auto`, `always` or `never`, not `" + *text + "`";
        return false;
    }
    return true;
}

// Every `--message-format`, each a comma-separated list, read as cargo reads
// them: one of human, short and json, which the json-* values imply and
// modify.
bool message_format(const Parsed& parsed, AuditOptions& audit, std::string& error) {
    std::optional<MessageFormat> format;
    for (const auto& [option, value] : parsed.options) {
        if (option != "--message-format") continue;
        for (std::size_t begin = 0; begin <= value.size();) {
            std::size_t comma = std::min(value.find(',', begin), value.size());
            std::string item = value.substr(begin, comma - begin);
            begin = comma + 1;
            for (char& c : item) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            bool* modifier = item == "json-diagnostic-short"           ? &audit.json.short_rendered
                             : item == "json-diagnostic-rendered-ansi" ? &audit.json.ansi_rendered
                             : item == "json-render-diagnostics"       ? &audit.json.render_diagnostics
                                                                       : nullptr;
            bool base = item == "human" || item == "short" || item == "json";
            if (!base && !modifier) {
                error = "invalid value '" + item +
                        "' for '--message-format <FMT>'\n  [possible values: human, short, json, "
                        "json-diagnostic-short, json-diagnostic-rendered-ansi, json-render-diagnostics]";
                return false;
            }
            if ((base && format) || (modifier && format && *format != MessageFormat::Json)) {
                error = "cannot specify two kinds of `message-format` arguments";
                return false;
            }
            if (modifier) *modifier = true;
            format = item == "human"   ? MessageFormat::Human
                     : item == "short" ? MessageFormat::Short
                                       : MessageFormat::Json;
        }
    }
    audit.format = format.value_or(MessageFormat::Human);
    return true;
}

std::optional<Command> audit_command(const Parsed& parsed, std::string& error) {
    AuditOptions audit;
    audit.paths = parsed.positional;
    if (!single(parsed, "--msrv", audit.msrv, error) ||
        !single(parsed, "--manifest-path", audit.manifest_path, error) || !message_format(parsed, audit, error) ||
        !color_option(parsed, audit.color, error))
        return std::nullopt;
    for (const auto& [option, value] : parsed.options) {
        if (option == "--package") audit.packages.push_back(value);
        if (option == "--exclude") audit.excludes.push_back(value);
        Level level = option == "--allow" ? Level::Allow : option == "--warn" ? Level::Warn : Level::Deny;
        if (option != "--allow" && option != "--warn" && option != "--deny") continue;
        // As the compiler, `always-true` names `always_true` on the command line.
        std::string name = value;
        std::replace(name.begin(), name.end(), '-', '_');
        if (name == "warnings") {
            audit.levels.emplace_back(std::nullopt, level);
        } else if (std::optional<Lint> lint = lint_named(name)) {
            audit.levels.emplace_back(lint, level);
        } else {
            audit.unknown_lints.push_back(UnknownLint{name, level == Level::Allow  ? "-A"
                                                            : level == Level::Warn ? "-W"
                                                                                   : "-D"});
        }
    }
    audit.workspace = flag(parsed, "--workspace");
    audit.fix = flag(parsed, "--fix");
    audit.allow_dirty = flag(parsed, "--allow-dirty");
    audit.allow_no_vcs = flag(parsed, "--allow-no-vcs");
    return Command(std::move(audit));
}

std::optional<Command> matrix_command(const Parsed& parsed, std::string& error) {
    MatrixOptions matrix;
    AuditOptions& selection = matrix.selection;
    selection.paths = parsed.positional;
    std::optional<std::string> format;
    if (!single(parsed, "--msrv", selection.msrv, error) ||
        !single(parsed, "--manifest-path", selection.manifest_path, error) ||
        !message_format(parsed, selection, error) || !color_option(parsed, selection.color, error) ||
        !single(parsed, "--until", matrix.until, error) || !single(parsed, "--format", format, error))
        return std::nullopt;
    if (format && *format != "github") {
        error = "`--format` is `github`, not `" + *format + "` (JSON lines: `--message-format json`)";
        return std::nullopt;
    }
    for (const auto& [option, value] : parsed.options) {
        if (option == "--package") selection.packages.push_back(value);
        if (option == "--exclude") selection.excludes.push_back(value);
        if (option == "--check") matrix.check.push_back(value);
    }
    if (format && !matrix.check.empty()) {
        error = "`--format github` prints a matrix, which `--check` does not";
        return std::nullopt;
    }
    matrix.github = format.has_value();
    selection.workspace = flag(parsed, "--workspace");
    matrix.verbose = flag(parsed, "--verbose");
    return Command(std::move(matrix));
}

}  // namespace

const char* help_text(const std::string& command) {
    return command == "eval"     ? kEvalHelp
           : command == "audit"  ? kAuditHelp
           : command == "matrix" ? kMatrixHelp
                                 : kOverview;
}

std::string version_line() {
    return std::string("toolgate ") + TOOLGATE_CLI_VERSION + "\n";
}

std::optional<Command> parse_command_line(const std::vector<std::string>& args, std::string& error) {
    // As cargo, no command prints the help.
    if (args.empty()) return Command(HelpRequest{""});
    const std::string& command = args[0];
    if (command == "--help" || command == "-h") return Command(HelpRequest{""});
    if (command == "--version" || command == "-V") return Command(VersionRequest{});
    if (command == "help") {
        if (args.size() > 2 || (args.size() == 2 && args[1] != "eval" && args[1] != "audit" && args[1] != "matrix")) {
            error = "`help` takes `eval`, `audit` or `matrix`";
            return std::nullopt;
        }
        return Command(HelpRequest{args.size() == 2 ? args[1] : ""});
    }
    Parsed parsed;
    if (command == "eval") {
        if (!read_args(args, command, kEvalSpecs, parsed, error)) return std::nullopt;
        if (parsed.help) return Command(HelpRequest{command});
        EvalOptions eval;
        if (!single(parsed, "--rustc", eval.rustc, error) || !color_option(parsed, eval.color, error))
            return std::nullopt;
        if (parsed.positional.size() != 1) {
            error = parsed.positional.empty() ? "`eval` needs a selector" : "`eval` takes one selector; quote it";
            return std::nullopt;
        }
        eval.selector = parsed.positional[0];
        return Command(std::move(eval));
    }
    if (command == "audit") {
        if (!read_args(args, command, kAuditSpecs, parsed, error)) return std::nullopt;
        if (parsed.help) return Command(HelpRequest{command});
        return audit_command(parsed, error);
    }
    if (command == "matrix") {
        if (!read_args(args, command, kMatrixSpecs, parsed, error)) return std::nullopt;
        if (parsed.help) return Command(HelpRequest{command});
        return matrix_command(parsed, error);
    }
    error = "unknown command `" + command + "`";
    return std::nullopt;
}

std::string usage_error_text(const std::string& message, bool suggest_help, bool run_by_cargo) {
    std::string text = "error: " + message + "\n";
    if (suggest_help)
        text += std::string("\nFor more information, try `") + (run_by_cargo ? "cargo toolgate" : "toolgate") +
                " --help`.\n";
    return text;
}

bool use_color(ColorChoice choice, bool is_terminal) {
    if (choice != ColorChoice::Auto) return choice == ColorChoice::Always;
    // cargo's own setting (`term.color`), which it leaves in the environment.
    const char* cargo = std::getenv("CARGO_TERM_COLOR");
    if (cargo && (std::strcmp(cargo, "always") == 0 || std::strcmp(cargo, "never") == 0))
        return std::strcmp(cargo, "always") == 0;
    const char* force = std::getenv("CLICOLOR_FORCE");
    if (force && *force && std::strcmp(force, "0") != 0) return true;
    const char* no_color = std::getenv("NO_COLOR");
    if (no_color && *no_color) return false;
    return is_terminal;
}

}  // namespace toolgate::cli
