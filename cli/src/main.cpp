// The `toolgate` command-line tool.
#include <cstdio>
#include <string>
#include <vector>

#include "audit.hpp"
#include "eval.hpp"
#include "options.hpp"

namespace {

int emit(const toolgate::cli::Outcome& outcome) {
    std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout);
    std::fwrite(outcome.err.data(), 1, outcome.err.size(), stderr);
    return outcome.status;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace toolgate::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    std::optional<Command> command = parse_command_line(args, error);
    if (!command) {
        std::fprintf(stderr, "toolgate: %s\n\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    if (std::holds_alternative<HelpRequest>(*command)) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (const EvalOptions* eval = std::get_if<EvalOptions>(&*command)) return emit(run_eval(*eval));
    return emit(run_audit(std::get<AuditOptions>(*command)));
}
