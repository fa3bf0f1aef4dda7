#include "options.hpp"

#include <gtest/gtest.h>

namespace toolgate::cli {
namespace {

std::optional<Command> parse(std::vector<std::string> args, std::string& error) {
    return parse_command_line(args, error);
}

TEST(Options, ReadsEachCommandsArguments) {
    std::string error;
    auto eval = parse({"eval", "since(1.34)", "--rustc", "rustc 1.81.0-beta.3"}, error);
    ASSERT_TRUE(eval) << error;
    EXPECT_EQ(std::get<EvalOptions>(*eval).selector, "since(1.34)");
    EXPECT_EQ(std::get<EvalOptions>(*eval).rustc, "rustc 1.81.0-beta.3");

    auto audit = parse({"audit", "--message-format=json", "crate", "--msrv", "1.70", "-p", "a", "-pb", "--exclude",
                        "tests/ui", "-Dwarnings", "-A", "toolgate::always_false", "--color=never"},
                       error);
    ASSERT_TRUE(audit) << error;
    const AuditOptions& a = std::get<AuditOptions>(*audit);
    EXPECT_EQ(a.paths, std::vector<std::string>{"crate"});
    EXPECT_EQ(a.msrv, "1.70");
    EXPECT_EQ(a.format, MessageFormat::Json);
    EXPECT_EQ(a.packages, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(a.excludes, std::vector<std::string>{"tests/ui"});
    ASSERT_EQ(a.levels.size(), 2u);
    EXPECT_EQ(a.levels[0], std::make_pair(std::optional<Lint>(), Level::Deny));
    EXPECT_EQ(a.levels[1], std::make_pair(std::optional<Lint>(Lint::AlwaysFalse), Level::Allow));
    EXPECT_EQ(a.color, ColorChoice::Never);

    auto defaults = parse({"audit"}, error);
    ASSERT_TRUE(defaults);
    EXPECT_TRUE(std::get<AuditOptions>(*defaults).paths.empty());
    EXPECT_EQ(std::get<AuditOptions>(*defaults).format, MessageFormat::Human);

    // Help per command, the version, and `--` before a selector that looks like an option.
    EXPECT_EQ(std::get<HelpRequest>(*parse({"audit", "--help"}, error)).command, "audit");
    EXPECT_EQ(std::get<HelpRequest>(*parse({"help", "eval"}, error)).command, "eval");
    EXPECT_EQ(std::get<HelpRequest>(*parse({"-h"}, error)).command, "");
    EXPECT_NE(std::string(help_text("audit")), help_text("eval"));
    EXPECT_TRUE(std::holds_alternative<VersionRequest>(*parse({"--version"}, error)));
    EXPECT_EQ(std::get<EvalOptions>(*parse({"eval", "--", "-x"}, error)).selector, "-x");
}

TEST(Options, RejectsMisuseWithAReason) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "no command given"},
        {{"run"}, "unknown command `run`"},
        {{"eval"}, "`eval` needs a selector"},
        {{"eval", "stable", "beta"}, "`eval` takes one selector; quote it"},
        {{"eval", "stable", "--msrv", "1.70"}, "unknown option `--msrv` for `eval`"},
        {{"eval", "stable", "--rustc"}, "`--rustc` needs a value"},
        {{"audit", "--message-format", "xml"}, "`--message-format` is `human`, `short` or `json`, not `xml`"},
        {{"audit", "--msrv=1.70", "--msrv", "1.71"}, "`--msrv` given twice"},
        {{"audit", "-D", "always_maybe"}, "unknown lint `always_maybe` (see `toolgate audit --help`)"},
        {{"audit", "--color", "sometimes"}, "`--color` is `auto`, `always` or `never`, not `sometimes`"},
        {{"audit", "--workspace", "-p", "a"}, "`--workspace` and `--package` select packages differently; give one"},
        {{"help", "run"}, "`help` takes `eval` or `audit`"},
    };
    for (const auto& [args, message] : cases) {
        std::string error;
        EXPECT_FALSE(parse(args, error));
        EXPECT_EQ(error, message);
    }
}

TEST(Options, ColourFollowsTheFlagThenTheEnvironment) {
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
        c.force ? setenv("CLICOLOR_FORCE", c.force, 1) : unsetenv("CLICOLOR_FORCE");
        c.no_color ? setenv("NO_COLOR", c.no_color, 1) : unsetenv("NO_COLOR");
        EXPECT_EQ(use_color(c.choice, c.terminal), c.colour)
            << static_cast<int>(c.choice) << " " << (c.force ? c.force : "-") << " " << (c.no_color ? c.no_color : "-");
    }
    unsetenv("CLICOLOR_FORCE");
    unsetenv("NO_COLOR");
}

}  // namespace
}  // namespace toolgate::cli
