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

    auto audit = parse({"audit", "--format=json", "crate", "--msrv", "1.70"}, error);
    ASSERT_TRUE(audit) << error;
    const AuditOptions& a = std::get<AuditOptions>(*audit);
    EXPECT_EQ(a.path, "crate");
    EXPECT_EQ(a.msrv, "1.70");
    EXPECT_EQ(a.format, Format::Json);

    auto defaults = parse({"audit"}, error);
    ASSERT_TRUE(defaults);
    EXPECT_FALSE(std::get<AuditOptions>(*defaults).path);
    EXPECT_EQ(std::get<AuditOptions>(*defaults).format, Format::Text);

    EXPECT_TRUE(std::holds_alternative<HelpRequest>(*parse({"audit", "--help"}, error)));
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
        {{"audit", "a", "b"}, "`audit` takes at most one path"},
        {{"audit", "--format", "xml"}, "`--format` is `text` or `json`, not `xml`"},
        {{"audit", "--msrv=1.70", "--msrv", "1.71"}, "`--msrv` given twice"},
    };
    for (const auto& [args, message] : cases) {
        std::string error;
        EXPECT_FALSE(parse(args, error));
        EXPECT_EQ(error, message);
    }
}

}  // namespace
}  // namespace toolgate::cli
