/*
 * Runs cargo and then the audit and puts their output in one stream, keeping all the audit's
 * lines, even at a place cargo reported too. Both closing lines are cut out before the texts are
 * joined, and in JSON mode a single one that covers both is written last.
 */
#include "check.hpp"

#include "audit.hpp"
#include "process.hpp"

namespace toolgate::cli {
namespace {

constexpr std::string_view kFinished = "{\"reason\":\"build-finished\",";

// Takes cargo's closing `build-finished` line out of `out`; whether it says
// the build succeeded (true when there is none).
bool take_build_finished(std::string& out) {
    std::size_t at = out.rfind(kFinished);
    if (at == std::string::npos || (at > 0 && out[at - 1] != '\n')) return true;
    bool success = out.find("\"success\":true", at) != std::string::npos;
    out.erase(at, out.find('\n', at) == std::string::npos ? std::string::npos : out.find('\n', at) + 1 - at);
    return success;
}

}  // namespace

Outcome run_check(const CheckOptions& options, bool color) {
    std::vector<std::string> argv{program_from_env("CARGO", "cargo"), "check"};
    argv.insert(argv.end(), options.cargo_args.begin(), options.cargo_args.end());
    std::string error;
    std::optional<ProcessResult> cargo = run_program(argv, error);
    if (!cargo) return Outcome{kExitErrors, "", "error: cannot run `" + argv[0] + " check`: " + error + "\n"};

    Outcome audit = run_audit(options.audit, color);
    bool json = options.audit.format == MessageFormat::Json;
    Outcome outcome;
    outcome.out = std::move(cargo->out);
    // The call comes before the status test, as `&&` would otherwise skip the cut when cargo
    // failed.
    bool cargo_succeeded = take_build_finished(outcome.out) && cargo->status == 0;
    bool audit_succeeded = take_build_finished(audit.out) && audit.status == kExitOk;
    outcome.out += audit.out;
    // `kFinished` ends in a comma, so the `success` field follows it directly; it is true only
    // when both sides succeeded.
    if (json)
        outcome.out += std::string(kFinished) +
                       "\"success\":" + (cargo_succeeded && audit_succeeded ? "true" : "false") + "}\n";
    outcome.err = std::move(audit.err);
    outcome.status = cargo->status != 0 ? cargo->status : audit.status == kExitOk ? kExitOk : kExitErrors;
    return outcome;
}

}  // namespace toolgate::cli
