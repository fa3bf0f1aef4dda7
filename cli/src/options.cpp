/*
 * Turns the command line into a `Command` and writes the help, usage errors and version text.
 * Tables drive both directions: a row of `kCommands` names a command's options and its reader,
 * `read_args` checks the arguments against those options, and the help prints the same rows. The
 * reader then builds the typed options from the `Parsed` result. A failure at any stage gives an
 * empty optional with the message in `error`. Whether to colour is decided apart from parsing,
 * from the choice, the environment and the terminal.
 */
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

// One option of a command, for both its reading and its help: the help
// lists the rows of each section in order, as cargo's does.
struct Spec {
    // Written with its dashes. It is also the name an option is stored under in `Parsed`,
    // whichever spelling the user typed, so the readers look up "--package" even for `-p`.
    const char* long_name;
    char short_name;    // 0 for none
    // Whether this is null decides how `read_args` treats the next argument, and the text itself
    // appears in the help and in the missing-value error.
    const char* value;  // `<SPEC>` for an option with a value; nullptr for a flag
    // More than a heading: `audit_only` recognises "Lint Levels" and "Fixing" by this text, so
    // renaming either section changes which arguments reach cargo.
    const char* section;
    const char* text;
};

// `help_text` compares this pointer, not its text, to find where the `--help` row goes. Rows of
// this section must therefore use the constant and not a literal of their own.
constexpr const char* kOptions = "Options";

// The rows more than one command has.
constexpr Spec kColor{"--color", 0, "<WHEN>", kOptions, "Coloring [possible values: auto, always, never]"};
// Shared by `audit`, `check` and `matrix`. It sits in one of cargo's sections though cargo has no
// such option, so `audit_only` has to list it by name, as it does `--msrv`.
constexpr Spec kExcludeFiles{
    "--exclude-files", 0, "<GLOB>", "Package Selection",
    "Skip the files matching GLOB, read as gitignore reads it, relative to the workspace root"};
constexpr Spec kMsrv{"--msrv", 0, "<RELEASE>", "Package Selection", "Judge every package by this minimum release"};
constexpr Spec kManifestPath{"--manifest-path", 0, "<PATH>", "Manifest Options", "Path to Cargo.toml"};

const Spec kEvalSpecs[] = {
    {"--rustc", 0, "<VERSION-TEXT>", kOptions, "The compiler to decide for (default: what `$RUSTC -vV` prints)"},
    kColor,
};

// cargo's flags that cannot change what the audit finds are accepted, so a
// command line written for `cargo check` runs; the help says why each is inert.
const Spec kAuditSpecs[] = {
    {"--message-format", 0, "<FMT>", kOptions,
     "Error format [possible values: human, short, json, json-diagnostic-short, "
     "json-diagnostic-rendered-ansi, json-render-diagnostics]"},
    {"--quiet", 'q', nullptr, kOptions, "Do not print the summary and the `Fixed` lines"},
    {"--verbose", 'v', nullptr, kOptions, "Accepted as cargo's; the audit prints nothing more"},
    kColor,
    {"--explain", 0, "<LINT>", kOptions, "Print what a lint is about, and exit"},
    {"--package", 'p', "<SPEC>", "Package Selection", "Package(s) to audit: NAME, NAME@VERSION or a URL form"},
    {"--workspace", 0, nullptr, "Package Selection", "Audit all packages in the workspace"},
    {"--exclude", 0, "<SPEC>", "Package Selection", "Exclude packages from the audit (with --workspace)"},
    kExcludeFiles,
    kMsrv,
    {"--all-targets", 0, nullptr, "Target Selection", "Accepted as cargo's; the audit reads every target"},
    {"--features", 'F', "<FEATURES>", "Feature Selection",
     "Accepted as cargo's; the audit reads the code of every configuration"},
    {"--all-features", 0, nullptr, "Feature Selection", "Accepted as cargo's, likewise"},
    {"--no-default-features", 0, nullptr, "Feature Selection", "Accepted as cargo's, likewise"},
    {"--keep-going", 0, nullptr, "Compilation Options", "Accepted as cargo's; the audit always reads every file"},
    {"--jobs", 'j', "<N>", "Compilation Options", "Accepted as cargo's; the audit runs on a few threads"},
    {"--target", 0, "<TRIPLE>", "Compilation Options", "Accepted as cargo's; every target's files are read"},
    {"--release", 'r', nullptr, "Compilation Options", "Accepted as cargo's; no profile changes the gates"},
    {"--profile", 0, "<PROFILE-NAME>", "Compilation Options", "Accepted as cargo's, likewise"},
    {"--target-dir", 0, "<DIRECTORY>", "Compilation Options", "Accepted as cargo's; the audit builds nothing"},
    kManifestPath,
    {"--locked", 0, nullptr, "Manifest Options", "Accepted as cargo's; the audit resolves no dependencies"},
    {"--offline", 0, nullptr, "Manifest Options", "Accepted as cargo's; the audit never uses the network"},
    {"--frozen", 0, nullptr, "Manifest Options", "Accepted as cargo's, as --locked and --offline"},
    {"--allow", 'A', "<LINT>", "Lint Levels", "Allow a lint (or `warnings`)"},
    {"--warn", 'W', "<LINT>", "Lint Levels", "Warn of a lint"},
    {"--deny", 'D', "<LINT>", "Lint Levels", "Deny a lint (`-D warnings` for CI)"},
    {"--fix", 0, nullptr, "Fixing", "Remove the gates that are always true, and the imports they leave unused"},
    {"--allow-dirty", 0, nullptr, "Fixing", "Fix even with uncommitted changes"},
    {"--allow-no-vcs", 0, nullptr, "Fixing", "Fix outside a git work tree"},
};

// The audit's selection of packages and files, and the matrix's own options.
const Spec kMatrixSpecs[] = {
    {"--until", 0, "<RELEASE>", kOptions,
     "The newest stable release (default: the one the release schedule gives for today)"},
    {"--check", 0, "<TOOLCHAINS>", kOptions,
     "Report the classes these toolchains leave unbuilt, and the redundant ones: a comma-separated list, or a "
     "file of one a line (repeatable)"},
    {"--format", 0, "<FORMAT>", kOptions,
     "`github`: print `{\"toolchain\":[...]}` for a GitHub Actions `strategy.matrix` [possible values: github]"},
    {"--message-format", 0, "<FMT>", kOptions, "Output format: human, or json (an object a line on standard output)"},
    {"--quiet", 'q', nullptr, kOptions, "Do not print the summary"},
    {"--verbose", 'v', nullptr, kOptions, "List each toolchain's gates by file:line"},
    kColor,
    {"--package", 'p', "<SPEC>", "Package Selection", "Package(s) to read: NAME, NAME@VERSION or a URL form"},
    {"--workspace", 0, nullptr, "Package Selection", "Read all packages in the workspace"},
    {"--exclude", 0, "<SPEC>", "Package Selection", "Exclude packages (with --workspace)"},
    kExcludeFiles,
    kMsrv,
    kManifestPath,
};

// Printed as it stands after the last section. Nothing wraps it, so its lines are broken by hand.
const char* const kMatrixAfter =
    "Reads the gates as `audit` does and splits the compilers at or above the minimum supported release into\n"
    "classes that decide every gate alike; prints one toolchain of each, as rustup names it: the oldest stable\n"
    "release of the class (`stable` for the newest), else its oldest beta, else its first nightly\n"
    "(`nightly-2024-11-20`). The minimum and the newest stable release are always among them.\n"
    "\n"
    "Exit status: 0 done (with --check: every class built), 101 a class left unbuilt, 1 usage error.\n";

const char* const kAuditAfter =
    "At a use: `// toolgate: allow(always_true)` on the line above; `--explain LINT` says what a lint is about.\n"
    "\n"
    "Exit status: 0 no errors (warnings allowed), 101 errors or denied warnings, 1 usage error.\n";

// What `read_args` found, before any value is interpreted. `options` keeps the order of the
// command line and its repeats, which the lint levels and the list-like options rely on.
struct Parsed {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // long name, value ("" for flags)
    std::vector<std::string> cargo_args;                       // the arguments cargo's commands take too, as written
    bool help = false;
};

// The audit's own options, which `cargo check` does not take.
bool audit_only(const Spec& spec) {
    // Options of the audit that stand outside its two own sections. A new one of that kind has to
    // be added here, or `check` hands it on to `cargo check`, which does not know it.
    static const char* const kOwn[] = {"--explain", "--exclude-files", "--msrv"};
    return std::strcmp(spec.section, "Lint Levels") == 0 || std::strcmp(spec.section, "Fixing") == 0 ||
           std::any_of(std::begin(kOwn), std::end(kOwn),
                       [&](const char* own) { return std::strcmp(own, spec.long_name) == 0; });
}

// Each command's reading of its parsed arguments; `args` are all of them,
// the command's name first.
std::optional<Command> eval_command(const Parsed& parsed, const std::vector<std::string>& args, std::string& error);
std::optional<Command> audit_command(const Parsed& parsed, const std::vector<std::string>& args, std::string& error);
std::optional<Command> check_command(const Parsed& parsed, const std::vector<std::string>& args, std::string& error);
std::optional<Command> matrix_command(const Parsed& parsed, const std::vector<std::string>& args, std::string& error);

// The commands, in the overview's order: a new command is a row, its options
// and its reader. `check` passes every option on to `cargo check`, so it
// reads the audit's options among cargo's.
struct CommandInfo {
    const char* name;
    const char* about;
    const char* usage;  // after the command's name
    const Spec* specs;
    // Kept beside the pointer because `specs` has lost the array's length.
    std::size_t spec_count;
    const char* after;  // more text at the end of the help
    // Called only after `read_args` has succeeded and no `--help` was given. A reader may
    // therefore assume that every stored option belongs to its command and that valued options
    // have their value.
    std::optional<Command> (*read)(const Parsed&, const std::vector<std::string>&, std::string&);
};

// `audit` and `check` point at the same options, and `help_text` uses that identity to print the
// lints for both.
const CommandInfo kCommands[] = {
    {"eval", "Decide a selector for a compiler: `true` or `false`", "[OPTIONS] <SELECTOR>", kEvalSpecs,
     std::size(kEvalSpecs), "Exit status: 0 decided, 1 malformed selector or usage error.\n", eval_command},
    {"audit",
     "Report malformed gates, gates always true or always false at the minimum supported release, and gates "
     "other compilers reject; `--fix` removes the always-true ones",
     "[OPTIONS] [PATH]...", kAuditSpecs, std::size(kAuditSpecs), kAuditAfter, audit_command},
    {"check",
     "Run `cargo check` with the arguments given, and the audit's findings in the same stream and message format",
     "[OPTIONS]", kAuditSpecs, std::size(kAuditSpecs),
     "cargo's options go to `cargo check` and are read by the audit as well; the lint levels and the\n"
     "other options of the audit alone stay with it.\n"
     "Exit status: cargo's, or 101 when the audit finds errors.\n",
     check_command},
    {"matrix", "List the fewest toolchains that build every gate both ways, for CI", "[OPTIONS] [PATH]...",
     kMatrixSpecs, std::size(kMatrixSpecs), kMatrixAfter, matrix_command},
};

// Returns a pointer into the static table, or null. `help` has no row, so it is not found here and
// `parse_command_line` handles it first.
const CommandInfo* command_named(const std::string& name) {
    for (const CommandInfo& info : kCommands)
        if (name == info.name) return &info;
    return nullptr;
}

// cargo's help colours.
constexpr const char* kHeader = "\x1b[1m\x1b[92m";
constexpr const char* kLiteral = "\x1b[1m\x1b[96m";
constexpr const char* kPlaceholder = "\x1b[36m";
constexpr const char* kReset = "\x1b[0m";

// Collects text in `out` through chained calls. Colour matters only in `paint`, so the layout is
// the same with and without it.
struct HelpWriter {
    bool color;
    std::string out;

    HelpWriter& paint(const char* style, const std::string& text) {
        out += color ? style + text + kReset : text;
        return *this;
    }
    HelpWriter& plain(const std::string& text) {
        out += text;
        return *this;
    }
    // Rows of `flags  text`, the texts in one column.
    void rows(const std::vector<std::pair<std::pair<std::string, std::string>, std::string>>& rows) {
        // Widths are taken from the bare text, since escape codes would count as characters and
        // shift the column. With "-p, --package <SPEC>" (20) as the widest, "    --color <WHEN>"
        // (18) is padded by 20 - 18 + 2 = 4 spaces and the widest row by 2.
        std::size_t width = 0;
        for (const auto& [flag, text] : rows) width = std::max(width, flag.first.size() + flag.second.size());
        for (const auto& [flag, text] : rows) {
            plain("  ").paint(kLiteral, flag.first).paint(kPlaceholder, flag.second);
            plain(std::string(width - flag.first.size() - flag.second.size() + 2, ' ') + text + "\n");
        }
    }
};

// Appends to whatever `w` already holds, so the usage line lands where the call stands.
std::string usage_line(HelpWriter& w, const std::string& program, const char* rest) {
    w.paint(kHeader, "Usage:").plain(" ").paint(kLiteral, program).plain(" ").paint(kPlaceholder, rest).plain("\n");
    return w.out;
}

// Sorts the arguments after the command's name into positionals and options, and copies those that
// cargo understands to `cargo_args` in their original spelling. It stops at the first argument it
// cannot place. Repeats and bad values are not its concern: the readers judge those.
bool read_args(const std::vector<std::string>& args, const CommandInfo& command, Parsed& parsed, std::string& error) {
    bool options_done = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone `-` or an empty argument is too short to be an option and counts as positional,
        // as does everything after `--`.
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            parsed.positional.push_back(arg);
            parsed.cargo_args.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            // Passed on as well, so cargo sees the options end at the same place.
            parsed.cargo_args.push_back(arg);
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            // Reading goes on after `--help`, so an unknown argument further along is still
            // reported instead of the help.
            parsed.help = true;
            continue;
        }
        const Spec* spec = nullptr;
        std::optional<std::string> value;
        for (const Spec* s = command.specs; s != command.specs + command.spec_count && !spec; ++s) {
            std::size_t n = std::strlen(s->long_name);
            // A matching prefix is not enough: "--exclude-files=x" starts with "--exclude", but
            // its next character is `-` and not `=`, so the search moves on to the right row. The
            // `=` form is accepted only where the option takes a value, which makes `--quiet=x` an
            // unexpected argument.
            if (arg.compare(0, n, s->long_name) == 0 && (arg.size() == n || (s->value && arg[n] == '='))) {
                spec = s;
                if (arg.size() > n) value = arg.substr(n + 1);
            } else if (s->short_name && arg[1] == s->short_name) {
                spec = s;  // `-p NAME`, `-pNAME` or `-p=NAME`, as cargo reads them
                // `-pfoo` gives "foo" from index 2 and `-p=foo` gives "foo" from index 3. A bare
                // `-p` leaves `value` unset, so the next argument is taken below.
                if (arg.size() > 2) value = arg.substr(arg[2] == '=' ? 3 : 2);
                // Flags cannot be bundled: in `-qv` the rest "v" would be a value for `--quiet`,
                // which takes none, so the match is undone and the argument is rejected.
                if (!s->value && value) spec = nullptr;
            }
        }
        if (!spec) {
            error = "unexpected argument '" + arg + "' found";
            return false;
        }
        // Pushed before the value is looked for, so that a value given as a separate argument
        // follows its option in `cargo_args` too.
        if (!audit_only(*spec)) parsed.cargo_args.push_back(arg);
        if (spec->value && !value) {
            if (i + 1 == args.size()) {
                error = "a value is required for '" + std::string(spec->long_name) + " " + spec->value +
                        "' but none was supplied";
                return false;
            }
            // The next argument is the value whatever it looks like, even when it starts with a
            // dash. Advancing `i` keeps it from being read again as an option.
            value = args[++i];
            if (!audit_only(*spec)) parsed.cargo_args.push_back(*value);
        }
        // A flag is stored with an empty value, so its presence is told by the name alone.
        parsed.options.emplace_back(spec->long_name, value.value_or(""));
    }
    return true;
}

// A value given at most once.
bool single(const Parsed& parsed, const char* name, std::optional<std::string>& out, std::string& error) {
    // The value found first is what marks a second one as a repeat, so `out` has to come in empty.
    // An option that was not given leaves it empty and is no error, while an explicit empty value
    // counts as given.
    for (const auto& [option, value] : parsed.options) {
        if (option != name) continue;
        if (out) {
            error = "the argument '" + std::string(name) + "' cannot be used multiple times";
            return false;
        }
        out = value;
    }
    return true;
}

// Repeating a flag is harmless, unlike repeating an option read by `single`.
bool flag(const Parsed& parsed, const char* name) {
    for (const auto& [option, value] : parsed.options)
        if (option == name) return true;
    return false;
}

bool color_option(const Parsed& parsed, ColorChoice& color, std::string& error) {
    std::optional<std::string> text;
    if (!single(parsed, "--color", text, error)) return false;
    // Without the option `color` is left alone, so the caller's initial value stands.
    if (!text) return true;
    if (*text == "auto")
        color = ColorChoice::Auto;
    else if (*text == "always")
        color = ColorChoice::Always;
    else if (*text == "never")
        color = ColorChoice::Never;
    else {
        error = "invalid value '" + *text + "' for '--color <WHEN>'\n  [possible values: auto, always, never]";
        return false;
    }
    return true;
}

// Every `--message-format`, each a comma-separated list, read as cargo reads
// them: one of human, short and json, which the json-* values imply and
// modify.
bool message_format(const Parsed& parsed, AuditOptions& audit, std::string& error) {
    // Declared outside both loops, so a conflict is found between two separate options as well as
    // within one list.
    std::optional<MessageFormat> format;
    for (const auto& [option, value] : parsed.options) {
        if (option != "--message-format") continue;
        // For "json,json-diagnostic-short" (26 characters) the first item ends at 4 and the next
        // begins at 5; that one ends at 26, and `begin` becomes 27, which ends the loop. The `<=`
        // lets an empty value or a trailing comma yield an empty item, which is then rejected as
        // invalid.
        for (std::size_t begin = 0; begin <= value.size();) {
            std::size_t comma = std::min(value.find(',', begin), value.size());
            std::string item = value.substr(begin, comma - begin);
            begin = comma + 1;
            for (char& c : item) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Points at the setting that a json-* value turns on, or is null for the plain
            // formats, so one pointer both classifies the item and says what to change.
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
            // A plain format is accepted only as the first item, and a modifier only alone or
            // after JSON. So "json,json-diagnostic-short" passes, while "human,json",
            // "human,json-diagnostic-short" and "json-diagnostic-short,json" all fail.
            if ((base && format) || (modifier && format && *format != MessageFormat::Json)) {
                error = "cannot specify two kinds of `message-format` arguments";
                return false;
            }
            if (modifier) *modifier = true;
            // A modifier falls through to JSON, which is how it implies the format when it stands
            // alone.
            format = item == "human"   ? MessageFormat::Human
                     : item == "short" ? MessageFormat::Short
                                       : MessageFormat::Json;
        }
    }
    audit.format = format.value_or(MessageFormat::Human);
    return true;
}

// The reading that `audit`, `check` and `matrix` share. An option missing from a command's table
// was already refused by `read_args`, so for that command the matching field simply keeps its
// empty or false value.
std::optional<AuditOptions> audit_options(const Parsed& parsed, std::string& error) {
    AuditOptions audit;
    audit.paths = parsed.positional;
    // The chain stops at the first failure, so `error` holds the message of the earliest check
    // that failed.
    if (!single(parsed, "--msrv", audit.msrv, error) ||
        !single(parsed, "--manifest-path", audit.manifest_path, error) || !message_format(parsed, audit, error) ||
        !color_option(parsed, audit.color, error) || !single(parsed, "--explain", audit.explain, error))
        return std::nullopt;
    for (const auto& [option, value] : parsed.options) {
        if (option == "--package") audit.packages.push_back(value);
        if (option == "--exclude") audit.exclude_packages.push_back(value);
        if (option == "--exclude-files") audit.excludes.push_back(value);
        // Computed for every option, and `Deny` is also what unrelated ones get. The value means
        // something only past the next line, which skips all but the three level options.
        Level level = option == "--allow" ? Level::Allow : option == "--warn" ? Level::Warn : Level::Deny;
        if (option != "--allow" && option != "--warn" && option != "--deny") continue;
        // As the compiler, `always-true` names `always_true` on the command line.
        std::string name = value;
        std::replace(name.begin(), name.end(), '-', '_');
        if (name == "warnings") {
            // No lint stands for the whole `warnings` group. Entries are added in command-line
            // order, so the order in which levels were given is preserved.
            audit.levels.emplace_back(std::nullopt, level);
        } else if (std::optional<Lint> lint = lint_named(name)) {
            audit.levels.emplace_back(lint, level);
        } else {
            // An unknown lint does not fail the command line. It is recorded with the short form
            // of its flag, and with the underscores already put in: `--warn no-such` is kept as
            // "no_such" with "-W".
            audit.unknown_lints.push_back(UnknownLint{name, level == Level::Allow  ? "-A"
                                                            : level == Level::Warn ? "-W"
                                                                                   : "-D"});
        }
    }
    // Checked after the loop because `--workspace` may come after `--exclude`.
    if (!audit.exclude_packages.empty() && !flag(parsed, "--workspace")) {
        error = "--exclude can only be used together with --workspace";
        return std::nullopt;
    }
    audit.workspace = flag(parsed, "--workspace");
    audit.quiet = flag(parsed, "--quiet");
    audit.fix = flag(parsed, "--fix");
    audit.allow_dirty = flag(parsed, "--allow-dirty");
    audit.allow_no_vcs = flag(parsed, "--allow-no-vcs");
    return audit;
}

std::optional<Command> eval_command(const Parsed& parsed, const std::vector<std::string>&, std::string& error) {
    EvalOptions eval;
    if (!single(parsed, "--rustc", eval.rustc, error) || !color_option(parsed, eval.color, error)) return std::nullopt;
    // A selector with spaces reaches the program as several arguments unless the shell is told
    // otherwise, hence the advice to quote it.
    if (parsed.positional.size() != 1) {
        error = parsed.positional.empty() ? "`eval` needs a selector" : "`eval` takes one selector; quote it";
        return std::nullopt;
    }
    eval.selector = parsed.positional[0];
    return Command(std::move(eval));
}

std::optional<Command> audit_command(const Parsed& parsed, const std::vector<std::string>&, std::string& error) {
    std::optional<AuditOptions> audit = audit_options(parsed, error);
    if (!audit) return std::nullopt;
    return Command(std::move(*audit));
}

std::optional<Command> check_command(const Parsed& parsed, const std::vector<std::string>&, std::string& error) {
    std::optional<AuditOptions> audit = audit_options(parsed, error);
    if (!audit) return std::nullopt;
    // These options pass `read_args` because `check` shares the audit's table, so they have to be
    // turned away here.
    if (audit->fix || !audit->paths.empty() || audit->explain) {
        error = "`check` audits what `cargo check` checks: `--fix`, `--explain` and PATH are `audit`'s";
        return std::nullopt;
    }
    // For `check -p foo --deny warnings --message-format=json`, cargo gets `-p foo
    // --message-format=json`, while the audit's options hold all three.
    return Command(CheckOptions{std::move(*audit), parsed.cargo_args});
}

std::optional<Command> matrix_command(const Parsed& parsed, const std::vector<std::string>&, std::string& error) {
    // Only the selection of packages and files, the message format and the like come from here.
    // The options that belong to `matrix` alone are read from `parsed` below.
    std::optional<AuditOptions> selection = audit_options(parsed, error);
    if (!selection) return std::nullopt;
    MatrixOptions matrix;
    matrix.selection = std::move(*selection);
    std::optional<std::string> format;
    if (!single(parsed, "--until", matrix.until, error) || !single(parsed, "--format", format, error))
        return std::nullopt;
    if (format && *format != "github") {
        error = "invalid value '" + *format +
                "' for '--format <FORMAT>'\n  [possible values: github]\n\n  tip: JSON lines are "
                "`--message-format json`";
        return std::nullopt;
    }
    // Repeated `--check` values are collected unsplit and in order; a comma-separated list stays
    // one entry.
    for (const auto& [option, value] : parsed.options)
        if (option == "--check") matrix.check.push_back(value);
    // `format` can only be "github" by now, so this refuses the workflow output together with a
    // check.
    if (format && !matrix.check.empty()) {
        error = "the argument '--format <FORMAT>' cannot be used with '--check <TOOLCHAINS>'";
        return std::nullopt;
    }
    matrix.github = format.has_value();
    // Read here and not in `audit_options`, since the audit accepts `--verbose` without acting on
    // it.
    matrix.verbose = flag(parsed, "--verbose");
    return Command(std::move(matrix));
}

}  // namespace

// Gives the general overview for an empty or unknown name, and otherwise the command's own page,
// built from its table row. `run_by_cargo` changes only how the program is named in the text.
std::string help_text(const std::string& command, bool color, bool run_by_cargo) {
    HelpWriter w{color, {}};
    std::string program = run_by_cargo ? "cargo toolgate" : "toolgate";
    const CommandInfo* info = command_named(command);
    if (!info) {
        w.plain("Check a crate's compiler-version gates\n\n");
        usage_line(w, program, "[OPTIONS] <COMMAND>");
        w.plain("\n").paint(kHeader, "Commands:").plain("\n");
        std::vector<std::pair<std::pair<std::string, std::string>, std::string>> rows;
        for (const CommandInfo& c : kCommands) rows.push_back({{c.name, ""}, c.about});
        // Added by hand because `help` is not in the table of commands.
        rows.push_back({{"help", ""}, "Print the help of a command"});
        w.rows(rows);
        w.plain("\n").paint(kHeader, "Options:").plain("\n");
        w.rows({{{"-h, --help", ""}, "Print help (`" + program + " help COMMAND` for a command's)"},
                {{"-V, --version", ""}, "Print version info and exit"}});
        return w.out;
    }
    w.plain(std::string(info->about) + "\n\n");
    usage_line(w, program + " " + info->name, info->usage);
    // Each section once, in the order of its first row. Comparing the text lets rows of one
    // section stand apart in the table and still be printed together, as with `--color` and
    // `--explain` on either side of other rows.
    std::vector<const char*> sections;
    for (const Spec* s = info->specs; s != info->specs + info->spec_count; ++s)
        if (std::find_if(sections.begin(), sections.end(),
                         [&](const char* t) { return std::strcmp(t, s->section) == 0; }) == sections.end())
            sections.push_back(s->section);
    for (const char* section : sections) {
        std::vector<std::pair<std::pair<std::string, std::string>, std::string>> rows;
        for (const Spec* s = info->specs; s != info->specs + info->spec_count; ++s) {
            if (std::strcmp(s->section, section) != 0) continue;
            // The four spaces are as wide as "-p, ", so long names line up whether or not there is
            // a short one.
            std::string flags = s->short_name ? std::string("-") + s->short_name + ", " : std::string("    ");
            rows.push_back({{flags + s->long_name, s->value ? std::string(" ") + s->value : ""}, s->text});
        }
        // `read_args` handles `--help` itself, so no table row exists for it and the help adds
        // one.
        if (section == kOptions) rows.push_back({{"-h, --help", ""}, "Print help"});
        w.plain("\n").paint(kHeader, std::string(section) + ":").plain("\n");
        w.rows(rows);
    }
    // Compares table addresses, so this holds for `audit` and `check` and not for `matrix` or
    // `eval`.
    if (info->specs == kAuditSpecs) {
        // The lints, from their table: toolgate's own are `toolgate::NAME`.
        w.plain("\n").paint(kHeader, "Lints:").plain("\n");
        std::vector<std::pair<std::pair<std::string, std::string>, std::string>> rows;
        for (const LintInfo& lint : kLints)
            rows.push_back({{lint_path(lint.lint), ""}, lint.default_level == Level::Deny ? "error" : "warning"});
        w.rows(rows);
    }
    w.plain("\n").plain(info->after);
    return w.out;
}

std::string version_line() {
    return std::string("toolgate ") + TOOLGATE_CLI_VERSION + "\n";
}

// The requests that need no command are recognised only as the first argument. After that the
// first argument must name a command, whose row decides how the rest is read. An empty result
// means a usage error described in `error`.
std::optional<Command> parse_command_line(const std::vector<std::string>& args, std::string& error) {
    // As cargo, no command prints the help.
    if (args.empty()) return Command(HelpRequest{""});
    const std::string& command = args[0];
    if (command == "--help" || command == "-h") return Command(HelpRequest{""});
    if (command == "--version" || command == "-V") return Command(VersionRequest{});
    // As `cargo --explain CODE`.
    if (command == "--explain" && args.size() == 2) {
        // Becomes an ordinary audit command with only `explain` set. With any other number of
        // arguments this shortcut does not apply, and `--explain` is then reported as an
        // unexpected argument.
        AuditOptions explain;
        explain.explain = args[1];
        return Command(std::move(explain));
    }
    if (command == "help") {
        if (args.size() > 2 || (args.size() == 2 && !command_named(args[1]))) {
            // `args.back()` is the unknown name in `help foo`, and the last surplus word in `help
            // eval foo`.
            error = "unrecognized subcommand '" + args.back() + "'";
            return std::nullopt;
        }
        return Command(HelpRequest{args.size() == 2 ? args[1] : ""});
    }
    const CommandInfo* info = command_named(command);
    if (!info) {
        // An empty first argument is fine here: index 0 of an empty string reads as a null
        // character, so it is reported as an unrecognized subcommand.
        error = command[0] == '-' ? "unexpected argument '" + command + "' found"
                                  : "unrecognized subcommand '" + command + "'";
        return std::nullopt;
    }
    Parsed parsed;
    if (!read_args(args, *info, parsed, error)) return std::nullopt;
    // Tested before the command's reader runs, so `eval --help` prints the help rather than
    // complaining that the selector is missing.
    if (parsed.help) return Command(HelpRequest{command});
    return info->read(parsed, args, error);
}

// Shows the failed command's own usage line when its name is known, and the general one otherwise,
// so `command` may be any text the user typed.
std::string usage_error_text(const std::string& message, const std::string& command, bool run_by_cargo, bool color) {
    HelpWriter w{color, {}};
    w.paint("\x1b[1m\x1b[91m", "error:").plain(" " + message + "\n\n");
    std::string program = run_by_cargo ? "cargo toolgate" : "toolgate";
    const CommandInfo* info = command_named(command);
    if (info)
        usage_line(w, program + " " + info->name, info->usage);
    else
        usage_line(w, program, "[OPTIONS] <COMMAND>");
    w.plain("\nFor more information, try '").paint(kLiteral, "--help").plain("'.\n");
    return w.out;
}

// The sources are asked in a fixed order and the first with an opinion wins: the `--color` choice,
// cargo's setting, `CLICOLOR_FORCE`, `NO_COLOR`, and last whether the output is a terminal.
bool use_color(ColorChoice choice, bool is_terminal) {
    if (choice != ColorChoice::Auto) return choice == ColorChoice::Always;
    // cargo's own setting (`term.color`), which it leaves in the environment.
    const char* cargo = std::getenv("CARGO_TERM_COLOR");
    // Any other value, such as `auto`, expresses no preference and leaves the decision to the
    // checks below.
    if (cargo && (std::strcmp(cargo, "always") == 0 || std::strcmp(cargo, "never") == 0))
        return std::strcmp(cargo, "always") == 0;
    const char* force = std::getenv("CLICOLOR_FORCE");
    // Unset, empty and "0" all mean not forced. This comes before `NO_COLOR`, so forcing wins when
    // both are set.
    if (force && *force && std::strcmp(force, "0") != 0) return true;
    const char* no_color = std::getenv("NO_COLOR");
    // Any non-empty value turns colour off, "0" included, unlike the variable above.
    if (no_color && *no_color) return false;
    return is_terminal;
}

}  // namespace toolgate::cli
