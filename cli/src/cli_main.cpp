/*
 * Turns the process arguments into a command, runs it and returns its exit status. The parsed
 * command is a variant, and `std::visit` picks the `Runner` overload for it, so a new kind of
 * command needs an overload here before this compiles. The commands other than help and version
 * return their text in an `Outcome`, which `emit` prints at the end.
 */
#include "cli_main.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audit.hpp"
#include "cargo_check.hpp"
#include "eval.hpp"
#include "matrix.hpp"
#include "options.hpp"

namespace {

int emit(const toolgate::cli::Outcome& outcome) {
    // Written by length, so a zero byte in the text does not cut it short as `fputs` would.
    std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout);
    std::fwrite(outcome.err.data(), 1, outcome.err.size(), stderr);
    return outcome.status;
}

// Runs each command; help and the version print and succeed.
struct Runner {
    bool run_by_cargo;
    bool stderr_terminal;

    int operator()(const toolgate::cli::HelpRequest& help) const {
        using namespace toolgate::cli;
        // Help goes to standard output, so its colours depend on that stream and not on
        // `stderr_terminal`.
        std::fputs(
            help_text(help.command, use_color(ColorChoice::Auto, isatty(STDOUT_FILENO) != 0), run_by_cargo).c_str(),
            stdout);
        return kExitOk;
    }
    int operator()(const toolgate::cli::VersionRequest&) const {
        std::fputs(toolgate::cli::version_line().c_str(), stdout);
        return toolgate::cli::kExitOk;
    }
    int operator()(const toolgate::cli::EvalOptions& eval) const {
        return emit(run_eval(eval, use_color(eval.color, stderr_terminal)));
    }
    int operator()(const toolgate::cli::AuditOptions& audit) const {
        return emit(run_audit(audit, use_color(audit.color, stderr_terminal)));
    }
    int operator()(const toolgate::cli::CheckOptions& check) const {
        return emit(run_check(check, use_color(check.audit.color, stderr_terminal)));
    }
    int operator()(const toolgate::cli::MatrixOptions& matrix) const {
        return emit(run_matrix(matrix, use_color(matrix.selection.color, stderr_terminal)));
    }
};

}  // namespace

extern "C" int toolgate_cli_main(int argc, char** argv) {
    using namespace toolgate::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    // `cargo toolgate ...` runs `cargo-toolgate toolgate ...`.
    bool run_by_cargo = !args.empty() && args[0] == "toolgate";
    // Removed before parsing, so both ways of starting the tool give the parser the same
    // arguments, and `args[0]` below is the subcommand.
    if (run_by_cargo) args.erase(args.begin());
    bool terminal = isatty(STDERR_FILENO) != 0;
    std::string error;
    std::optional<Command> command = parse_command_line(args, error);
    if (!command) {
        std::fputs(
            usage_error_text(error, args.empty() ? "" : args[0], run_by_cargo, use_color(ColorChoice::Auto, terminal))
                .c_str(),
            stderr);
        return kExitUsage;
    }
    return std::visit(Runner{run_by_cargo, terminal}, *command);
}
