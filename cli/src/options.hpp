// The command line: `toolgate eval ...` and `toolgate audit ...`.
#ifndef TOOLGATE_CLI_OPTIONS_HPP
#define TOOLGATE_CLI_OPTIONS_HPP

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace toolgate::cli {

// Exit statuses shared by both commands.
constexpr int kExitOk = 0;
constexpr int kExitFound = 1;  // audit: something reported; eval: malformed selector
constexpr int kExitUsage = 2;

extern const char* const kUsage;

struct EvalOptions {
    std::string selector;
    std::optional<std::string> rustc;  // version text; default: ask `rustc -vV`
};

enum class Format { Text, Json };

struct AuditOptions {
    std::optional<std::string> path;  // default: the current crate
    std::optional<std::string> msrv;  // default: the manifest's rust-version
    Format format = Format::Text;
};

struct HelpRequest {};

using Command = std::variant<EvalOptions, AuditOptions, HelpRequest>;

// The command, or nothing with the problem in `error`.
std::optional<Command> parse_command_line(const std::vector<std::string>& args, std::string& error);

}  // namespace toolgate::cli

#endif
