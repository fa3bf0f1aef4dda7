#include "cli_main.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audit.hpp"
#include "eval.hpp"
#include "matrix.hpp"
#include "options.hpp"

namespace {

int emit(const toolgate::cli::Outcome& outcome) {
    std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout);
    std::fwrite(outcome.err.data(), 1, outcome.err.size(), stderr);
    return outcome.status;
}

}  // namespace

extern "C" int toolgate_cli_main(int argc, char** argv) {
    using namespace toolgate::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    // `cargo toolgate ...` runs `cargo-toolgate toolgate ...`.
    bool run_by_cargo = !args.empty() && args[0] == "toolgate";
    if (run_by_cargo) args.erase(args.begin());
    std::string error;
    std::optional<Command> command = parse_command_line(args, error);
    if (!command) {
        std::fputs(usage_error_text(error, true, run_by_cargo).c_str(), stderr);
        return kExitUsage;
    }
    if (const HelpRequest* help = std::get_if<HelpRequest>(&*command)) {
        std::fputs(help_text(help->command), stdout);
        return kExitOk;
    }
    if (std::holds_alternative<VersionRequest>(*command)) {
        std::fputs(version_line().c_str(), stdout);
        return kExitOk;
    }
    bool terminal = isatty(STDERR_FILENO) != 0;
    if (const EvalOptions* eval = std::get_if<EvalOptions>(&*command))
        return emit(run_eval(*eval, use_color(eval->color, terminal)));
    if (const MatrixOptions* matrix = std::get_if<MatrixOptions>(&*command))
        return emit(run_matrix(*matrix, use_color(matrix->selection.color, terminal)));
    const AuditOptions& audit = std::get<AuditOptions>(*command);
    return emit(run_audit(audit, use_color(audit.color, terminal)));
}
