/*
 * Pins down how an argument list becomes typed options, what text a refused one gives, and when
 * output is coloured. Parsing tests go through one helper that hands back an optional variant, and
 * unwrap it with std::get, so a command parsed as the wrong alternative fails by exception. Error
 * and usage texts are compared whole, so changing their wording means changing the tests. The
 * colour test alone touches process state: it sets environment variables, reads the decision back,
 * and unsets them before it ends.
 */
#include "options.hpp"

#include <gtest/gtest.h>

#include <tuple>
#include <variant>

namespace toolgate::cli {
namespace {

// Taking the vector by value lets the tests pass a braced list. A refusal comes back as an empty
// optional with its reason in `error`, so a caller has to check the result before dereferencing
// it.
std::optional<Command> parse(std::vector<std::string> args, std::string& error) {
    return parse_command_line(args, error);
}

TEST(Options, ReadsEachCommandsArguments) {
    std::string error;
    // The version text holds a space but is one argument, as a shell would pass it when quoted,
    // and has to reach `rustc` unsplit.
    auto eval = parse({"eval", "since(1.34)", "--rustc", "rustc 1.81.0-beta.3"}, error);
    ASSERT_TRUE(eval) << error;
    EXPECT_EQ(std::get<EvalOptions>(*eval).selector, "since(1.34)");
    EXPECT_EQ(std::get<EvalOptions>(*eval).rustc, "rustc 1.81.0-beta.3");

    // The path stands between options, so order must not matter to it. `-p a`, `-pb` and `-p=c`
    // are three spellings of the same option and add up to a, b, c in the order given.
    auto audit = parse(
        {"audit", "--message-format=json", "crate", "--msrv", "1.70", "-p", "a", "-pb", "-p=c", "--exclude-files",
         "tests/ui", "-Dwarnings", "-A", "toolgate::always_false", "--color=never", "--workspace", "--exclude", "d"},
        error);
    ASSERT_TRUE(audit) << error;
    const AuditOptions& a = std::get<AuditOptions>(*audit);
    EXPECT_EQ(a.paths, std::vector<std::string>{"crate"});
    EXPECT_EQ(a.msrv, "1.70");
    EXPECT_EQ(a.format, MessageFormat::Json);
    EXPECT_EQ(a.packages, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(a.excludes, std::vector<std::string>{"tests/ui"});
    EXPECT_EQ(a.exclude_packages, std::vector<std::string>{"d"});
    // An ASSERT, since the next lines index the vector and a shorter one would be read out of
    // bounds.
    ASSERT_EQ(a.levels.size(), 2u);
    // `warnings` stands for no single lint, so its entry carries an empty optional beside the
    // level. The value is attached to the flag here, and split from it in the `-A` entry.
    EXPECT_EQ(a.levels[0], std::make_pair(std::optional<Lint>(), Level::Deny));
    // The `toolgate::` prefix is accepted and dropped when the name is looked up. Entries keep
    // command line order.
    EXPECT_EQ(a.levels[1], std::make_pair(std::optional<Lint>(Lint::AlwaysFalse), Level::Allow));
    EXPECT_EQ(a.color, ColorChoice::Never);

    auto defaults = parse({"audit"}, error);
    ASSERT_TRUE(defaults);
    // Parsing leaves the list empty when no path is given; choosing what to audit then falls to
    // whoever uses the options.
    EXPECT_TRUE(std::get<AuditOptions>(*defaults).paths.empty());
    EXPECT_EQ(std::get<AuditOptions>(*defaults).format, MessageFormat::Human);

    // Help per command, the version, and `--` before a selector that looks like an option.
    EXPECT_EQ(std::get<HelpRequest>(*parse({"audit", "--help"}, error)).command, "audit");
    EXPECT_EQ(std::get<HelpRequest>(*parse({"help", "eval"}, error)).command, "eval");
    EXPECT_EQ(std::get<HelpRequest>(*parse({"-h"}, error)).command, "");
    // `help matrix` and `matrix -h` have to end in the same request, whichever side the command
    // name stands on.
    EXPECT_EQ(std::get<HelpRequest>(*parse({"help", "matrix"}, error)).command, "matrix");
    EXPECT_EQ(std::get<HelpRequest>(*parse({"matrix", "-h"}, error)).command, "matrix");
    EXPECT_NE(help_text("audit", false, true), help_text("eval", false, true));
    EXPECT_NE(help_text("matrix", false, true).find("Usage: cargo toolgate matrix [OPTIONS] [PATH]...\n"),
              std::string::npos);
    EXPECT_TRUE(std::holds_alternative<VersionRequest>(*parse({"--version"}, error)));
    // `--explain` works with no subcommand before it and still yields AuditOptions, the same
    // alternative as the spelled-out `audit --explain=` form.
    EXPECT_EQ(std::get<AuditOptions>(*parse({"--explain", "always-true"}, error)).explain, "always-true");
    EXPECT_EQ(std::get<AuditOptions>(*parse({"audit", "--explain=misplaced"}, error)).explain, "misplaced");
    // Without the `--`, an argument starting with a dash would be read as an option; after it,
    // `-x` is plain text for the selector.
    EXPECT_EQ(std::get<EvalOptions>(*parse({"eval", "--", "-x"}, error)).selector, "-x");
}

// Each refusal must give its exact message, including the list of possible values where a value is
// wrong.
TEST(Options, RejectsMisuseWithAReason) {
    // Two formats conflict whether they come in one comma list or in two flags, and even when both
    // are `short`. `json-diagnostic-short,json` is refused too, though the reverse order is
    // accepted in the conventions test below: plain `json` may not follow a JSON modifier.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"run"}, "unrecognized subcommand 'run'"},
        {{"--bogus"}, "unexpected argument '--bogus' found"},
        {{"audit", "--exclude", "a"}, "--exclude can only be used together with --workspace"},
        {{"check", "--fix"}, "`check` audits what `cargo check` checks: `--fix`, `--explain` and PATH are `audit`'s"},
        {{"audit", "-q=x"}, "unexpected argument '-q=x' found"},
        {{"eval"}, "`eval` needs a selector"},
        {{"eval", "stable", "beta"}, "`eval` takes one selector; quote it"},
        {{"eval", "stable", "--msrv", "1.70"}, "unexpected argument '--msrv' found"},
        {{"eval", "stable", "--rustc"}, "a value is required for '--rustc <VERSION-TEXT>' but none was supplied"},
        {{"audit", "--message-format", "xml"},
         "invalid value 'xml' for '--message-format <FMT>'\n  [possible values: human, short, json, "
         "json-diagnostic-short, json-diagnostic-rendered-ansi, json-render-diagnostics]"},
        {{"audit", "--message-format", "json,short"}, "cannot specify two kinds of `message-format` arguments"},
        {{"audit", "--message-format=short", "--message-format=short"},
         "cannot specify two kinds of `message-format` arguments"},
        {{"audit", "--message-format", "json-diagnostic-short,json"},
         "cannot specify two kinds of `message-format` arguments"},
        {{"audit", "--message-format", "human,json-render-diagnostics"},
         "cannot specify two kinds of `message-format` arguments"},
        {{"audit", "--msrv=1.70", "--msrv", "1.71"}, "the argument '--msrv' cannot be used multiple times"},
        {{"audit", "--color", "sometimes"},
         "invalid value 'sometimes' for '--color <WHEN>'\n  [possible values: auto, always, never]"},
        {{"help", "run"}, "unrecognized subcommand 'run'"},
    };
    for (const auto& [args, message] : cases) {
        // Declared inside the loop so that a message left by an earlier case cannot satisfy this
        // one.
        std::string error;
        // EXPECT rather than ASSERT, so one wrongly accepted case does not hide the results of
        // those after it.
        EXPECT_FALSE(parse(args, error));
        EXPECT_EQ(error, message);
    }
}

// What cargo and the compiler accept, read as they read it.
TEST(Options, CargosConventions) {
    // `args` holds just what follows `audit`; the loop puts the command in front.
    struct Case {
        std::vector<std::string> args;
        MessageFormat format;
        JsonStyle json;
    };
    // JSON modifiers add up across flags and ignore case: `json-render-diagnostics` and then
    // `JSON-Diagnostic-Short` leave both of those switches on and the ANSI one off. Formats other
    // than JSON expect the default style.
    const Case formats[] = {
        {{"--message-format", "json-diagnostic-rendered-ansi"}, MessageFormat::Json, {false, true, false}},
        {{"--message-format", "json,json-diagnostic-short"}, MessageFormat::Json, {true, false, false}},
        {{"--message-format=json-render-diagnostics", "--message-format", "JSON-Diagnostic-Short"},
         MessageFormat::Json,
         {true, false, true}},
        {{"--message-format", "short"}, MessageFormat::Short, {}},
        {{}, MessageFormat::Human, {}},
    };
    for (const Case& c : formats) {
        // Starting from `audit` also keeps `args.back()` valid in the failure messages for the
        // case that adds no arguments.
        std::vector<std::string> args{"audit"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string error;
        auto parsed = parse(args, error);
        ASSERT_TRUE(parsed) << error;
        const AuditOptions& a = std::get<AuditOptions>(*parsed);
        EXPECT_EQ(a.format, c.format) << args.back();
        // The switches are compared one at a time, so a failure shows which one is wrong.
        EXPECT_EQ(a.json.short_rendered, c.json.short_rendered) << args.back();
        EXPECT_EQ(a.json.ansi_rendered, c.json.ansi_rendered) << args.back();
        EXPECT_EQ(a.json.render_diagnostics, c.json.render_diagnostics) << args.back();
    }

    // Lint names with hyphens, as the compiler's command line takes them;
    // unknown ones are kept to warn about. --workspace with -p, --fix with JSON.
    std::string error;
    auto audit = parse({"audit", "-D", "always-true", "-W", "toolgate::const-on-non-fn", "-A", "alwys_true",
                        "--deny=unknown-lints", "--workspace", "-p", "a@0.1", "--fix", "--message-format=json"},
                       error);
    ASSERT_TRUE(audit) << error;
    const AuditOptions& a = std::get<AuditOptions>(*audit);
    // Four level flags give three levels: the misspelt `alwys_true` matches no lint and goes to
    // `unknown_lints` instead of failing the parse.
    ASSERT_EQ(a.levels.size(), 3u);
    EXPECT_EQ(a.levels[0], std::make_pair(std::optional<Lint>(Lint::AlwaysTrue), Level::Deny));
    EXPECT_EQ(a.levels[1], std::make_pair(std::optional<Lint>(Lint::ConstOnNonFn), Level::Warn));
    EXPECT_EQ(a.levels[2], std::make_pair(std::optional<Lint>(Lint::UnknownLints), Level::Deny));
    ASSERT_EQ(a.unknown_lints.size(), 1u);
    EXPECT_EQ(a.unknown_lints[0].name, "alwys_true");
    // The flag is kept as typed next to the name, so a later warning can quote both.
    EXPECT_EQ(a.unknown_lints[0].flag, "-A");
    EXPECT_TRUE(a.workspace);
    // The version after `@` stays part of the string; parsing does not take the package spec
    // apart.
    EXPECT_EQ(a.packages, std::vector<std::string>{"a@0.1"});

    // No command prints the help, as cargo does.
    EXPECT_EQ(std::get<HelpRequest>(*parse({}, error)).command, "");
    // The second argument picks the usage line: `audit` gets its own, while `--bogus`, which is no
    // command, gets the general one.
    EXPECT_EQ(
        usage_error_text("unexpected argument '--bogus' found", "audit", true, false),
        "error: unexpected argument '--bogus' found\n\nUsage: cargo toolgate audit [OPTIONS] [PATH]...\n\nFor more "
        "information, try '--help'.\n");
    // Colour is switched by the last argument, and each styled stretch closes with a reset, so the
    // style does not run on into the terminal.
    EXPECT_EQ(usage_error_text("unexpected argument '--bogus' found", "--bogus", true, true),
              "\x1b[1m\x1b[91merror:\x1b[0m unexpected argument '--bogus' found\n\n\x1b[1m\x1b[92mUsage:\x1b[0m "
              "\x1b[1m\x1b[96mcargo toolgate\x1b[0m \x1b[36m[OPTIONS] <COMMAND>\x1b[0m\n\nFor more information, try "
              "'\x1b[1m\x1b[96m--help\x1b[0m'.\n");

    // The flags cargo users type are taken; `check` passes cargo's on and keeps the audit's.
    auto typed = parse({"check", "-q", "-v", "--offline", "--locked", "--frozen", "--all-targets", "--features", "a b",
                        "-F=c", "--keep-going", "--workspace", "--message-format=json-diagnostic-rendered-ansi", "-D",
                        "warnings", "--exclude-files", "gen/**"},
                       error);
    ASSERT_TRUE(typed) << error;
    const CheckOptions& check = std::get<CheckOptions>(*typed);
    EXPECT_TRUE(check.audit.quiet);
    EXPECT_TRUE(check.audit.workspace);
    // Some flags serve both sides: `-q`, `--workspace` and `--message-format` are read for the
    // audit and also passed on. `-D warnings` and `--exclude-files` stay with the audit. What is
    // passed on keeps its order and spelling, so `a b` remains one argument and `-F=c` is not
    // split.
    EXPECT_EQ(check.cargo_args,
              (std::vector<std::string>{"-q", "-v", "--offline", "--locked", "--frozen", "--all-targets", "--features",
                                        "a b", "-F=c", "--keep-going", "--workspace",
                                        "--message-format=json-diagnostic-rendered-ansi"}));
}

// The order of precedence is the flag, then CLICOLOR_FORCE, then NO_COLOR, then whether the output
// is a terminal.
TEST(Options, ColourFollowsTheFlagThenTheEnvironment) {
    // A null pointer means the variable is unset, which differs from set to `0`.
    struct Case {
        ColorChoice choice;
        const char* force;
        const char* no_color;
        bool terminal;
        bool colour;
    };
    const Case cases[] = {
        {ColorChoice::Auto, nullptr, nullptr, true, true}, {ColorChoice::Auto, nullptr, nullptr, false, false},
        {ColorChoice::Auto, nullptr, "1", true, false},    {ColorChoice::Auto, "1", nullptr, false, true},
        {ColorChoice::Auto, "0", nullptr, false, false},   {ColorChoice::Auto, "1", "1", false, true},
        {ColorChoice::Never, "1", nullptr, true, false},   {ColorChoice::Always, nullptr, "1", false, true},
    };
    for (const Case& c : cases) {
        // Both variables are set or removed in each round, so nothing carries over from the case
        // before.
        c.force ? setenv("CLICOLOR_FORCE", c.force, 1) : unsetenv("CLICOLOR_FORCE");
        c.no_color ? setenv("NO_COLOR", c.no_color, 1) : unsetenv("NO_COLOR");
        EXPECT_EQ(use_color(c.choice, c.terminal), c.colour)
            << static_cast<int>(c.choice) << " " << (c.force ? c.force : "-") << " " << (c.no_color ? c.no_color : "-");
    }
    // The environment belongs to the whole process, so leftovers would reach tests that run later.
    unsetenv("CLICOLOR_FORCE");
    unsetenv("NO_COLOR");

    // cargo's CARGO_TERM_COLOR comes after the flag and before the rest.
    const std::tuple<ColorChoice, const char*, bool, bool> cargo[] = {
        {ColorChoice::Auto, "always", false, true},     {ColorChoice::Auto, "never", true, false},
        {ColorChoice::Auto, "auto", true, true},        {ColorChoice::Never, "always", true, false},
        {ColorChoice::Auto, "sometimes", false, false},
    };
    // `0` forces nothing, which leaves CARGO_TERM_COLOR and the terminal to decide. `sometimes` is
    // no known value, so it falls through to the terminal, here absent.
    setenv("CLICOLOR_FORCE", "0", 1);
    for (const auto& [choice, value, terminal, colour] : cargo) {
        setenv("CARGO_TERM_COLOR", value, 1);
        EXPECT_EQ(use_color(choice, terminal), colour) << value;
    }
    // The two variables now disagree, on a terminal: `never` has to win over a forcing
    // CLICOLOR_FORCE.
    setenv("CLICOLOR_FORCE", "1", 1);
    setenv("CARGO_TERM_COLOR", "never", 1);
    EXPECT_FALSE(use_color(ColorChoice::Auto, true));
    unsetenv("CARGO_TERM_COLOR");
    unsetenv("CLICOLOR_FORCE");
}

}  // namespace
}  // namespace toolgate::cli
