#include "options.hpp"

namespace toolgate::cli {

const char* const kUsage =
    "usage: toolgate eval SELECTOR [--rustc VERSION-TEXT]\n"
    "       toolgate audit [PATH] [--msrv RELEASE] [--format text|json]\n"
    "\n"
    "eval   prints `true` or `false`: the selector decided for the compiler\n"
    "       described by VERSION-TEXT (`1.79.0`, `rustc 1.81.0-beta.3`, the\n"
    "       output of `rustc -vV`), by default the `rustc` found on PATH.\n"
    "audit  reports the uses of toolgate's macros in the .rs files under PATH\n"
    "       (default: the current crate) whose selector is malformed, or is\n"
    "       always true or always false on every compiler at or after RELEASE\n"
    "       (default: `package.rust-version` in the crate's Cargo.toml).\n"
    "\n"
    "exit status: 0 done (eval) or nothing found (audit); 1 malformed selector\n"
    "(eval) or something found (audit); 2 usage error.\n";

namespace {

// Splits `--name=value`; `value` stays empty without `=`.
bool option(const std::string& arg, const char* name, std::optional<std::string>& inline_value) {
    std::string n(name);
    if (arg == n) return true;
    if (arg.compare(0, n.size() + 1, n + "=") == 0) {
        inline_value = arg.substr(n.size() + 1);
        return true;
    }
    return false;
}

}  // namespace

std::optional<Command> parse_command_line(const std::vector<std::string>& args, std::string& error) {
    if (args.empty()) {
        error = "no command given";
        return std::nullopt;
    }
    const std::string& command = args[0];
    if (command == "help" || command == "--help" || command == "-h") return Command(HelpRequest{});
    if (command != "eval" && command != "audit") {
        error = "unknown command `" + command + "`";
        return std::nullopt;
    }

    std::vector<std::string> positional;
    std::optional<std::string> rustc, msrv, format;
    bool options_done = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") return Command(HelpRequest{});
        std::optional<std::string>* target = nullptr;
        std::optional<std::string> value;
        if (command == "eval" && option(arg, "--rustc", value))
            target = &rustc;
        else if (command == "audit" && option(arg, "--msrv", value))
            target = &msrv;
        else if (command == "audit" && option(arg, "--format", value))
            target = &format;
        if (!target) {
            error = "unknown option `" + arg + "` for `" + command + "`";
            return std::nullopt;
        }
        if (!value) {
            if (i + 1 == args.size()) {
                error = "`" + arg + "` needs a value";
                return std::nullopt;
            }
            value = args[++i];
        }
        if (*target) {
            error = "`" + arg.substr(0, arg.find('=')) + "` given twice";
            return std::nullopt;
        }
        *target = std::move(value);
    }

    if (command == "eval") {
        if (positional.size() != 1) {
            error = positional.empty() ? "`eval` needs a selector" : "`eval` takes one selector; quote it";
            return std::nullopt;
        }
        return Command(EvalOptions{positional[0], rustc});
    }
    if (positional.size() > 1) {
        error = "`audit` takes at most one path";
        return std::nullopt;
    }
    AuditOptions audit;
    if (!positional.empty()) audit.path = positional[0];
    audit.msrv = msrv;
    if (format && *format != "text" && *format != "json") {
        error = "`--format` is `text` or `json`, not `" + *format + "`";
        return std::nullopt;
    }
    audit.format = format && *format == "json" ? Format::Json : Format::Text;
    return Command(audit);
}

}  // namespace toolgate::cli
