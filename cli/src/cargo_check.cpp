/*
 * Joins the output of cargo and of the audit into one stream with one closing verdict. Cargo's
 * text is held whole, both closing lines are cut out of their texts, and in JSON mode the audit's
 * lines are then filtered by the places that cargo's own messages name. The cuts must come before
 * the join, because the new closing line needs both old verdicts and has to stand last.
 */
#include "cargo_check.hpp"

#include <set>
#include <sstream>
#include <tuple>

#include "audit.hpp"
#include "json.hpp"
#include "messages.hpp"
#include "process.hpp"

namespace toolgate::cli {
namespace {

constexpr std::string_view kFinished = "{\"reason\":\"build-finished\",";

// Takes cargo's closing `build-finished` line out of `out`; whether it says
// the build succeeded (true when there is none).
bool take_build_finished(std::string& out) {
    // The last match counts, and only at the start of a line, so the same text quoted inside
    // another line is left alone.
    std::size_t at = out.rfind(kFinished);
    if (at == std::string::npos || (at > 0 && out[at - 1] != '\n')) return true;
    bool success = out.find("\"success\":true", at) != std::string::npos;
    out.erase(at, out.find('\n', at) == std::string::npos ? std::string::npos : out.find('\n', at) + 1 - at);
    return success;
}

// Where a compiler message's first primary span lies: file and bytes.
using Place = std::tuple<std::string, double, double>;

std::optional<Place> primary_place(const std::string& line) {
    std::string error;
    std::optional<json::Value> v = json::parse(line, error);
    // A line that is no JSON, or has another reason, has no place, and `without_duplicates` keeps
    // it.
    if (!v || v->get_string("reason") != std::optional<std::string>("compiler-message")) return std::nullopt;
    const json::Value* spans = v->get("message") ? v->get("message")->get("spans") : nullptr;
    if (!spans || spans->kind != json::Value::Kind::Array) return std::nullopt;
    for (const json::Value& span : spans->array) {
        const json::Value* primary = span.get("is_primary");
        const json::Value* start = span.get("byte_start");
        const json::Value* end = span.get("byte_end");
        if (primary && primary->boolean && start && end)
            return Place{span.get_string("file_name").value_or(""), start->number, end->number};
    }
    return std::nullopt;
}

// The audit's JSON lines without those the compiler reported at the same
// place (a gate on a field is the compiler's error too, where it compiles it).
std::string without_duplicates(const std::string& cargo, const std::string& audit) {
    std::set<Place> reported;
    std::istringstream cargo_lines(cargo);
    for (std::string line; std::getline(cargo_lines, line);)
        if (std::optional<Place> place = primary_place(line)) reported.insert(*place);
    std::string out;
    std::istringstream audit_lines(audit);
    for (std::string line; std::getline(audit_lines, line);) {
        std::optional<Place> place = primary_place(line);
        // If cargo reports bytes 10 to 20 of a file, an audit line for 10 to 20 of it goes, while
        // one for 10 to 21 stays.
        if (!place || !reported.count(*place)) out += line + "\n";
    }
    return out;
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
    // The call stands left of `&&` so that the closing line is cut out even when cargo failed.
    bool cargo_succeeded = take_build_finished(outcome.out) && cargo->status == 0;
    bool audit_succeeded = take_build_finished(audit.out) && audit.status == kExitOk;
    outcome.out += json ? without_duplicates(outcome.out, audit.out) : audit.out;
    if (json) append_build_finished(outcome.out, cargo_succeeded && audit_succeeded);
    outcome.err = std::move(audit.err);
    // Cargo's failure status wins; when cargo gives 0, an audit status other than `kExitOk`
    // becomes `kExitErrors`.
    outcome.status = cargo->status != 0 ? cargo->status : audit.status == kExitOk ? kExitOk : kExitErrors;
    return outcome;
}

}  // namespace toolgate::cli
