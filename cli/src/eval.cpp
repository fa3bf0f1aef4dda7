/*
 * Evaluates one selector for one compiler and returns the text to print. The steps run in a fixed
 * order: get the version text, read it, lex the selector, parse it, evaluate it. A step that fails
 * returns at once with its own status and leaves `out` empty, so a bad version is reported even
 * when the selector is malformed too.
 */
#include "eval.hpp"

#include "lexed.hpp"
#include "process.hpp"
#include "render.hpp"
#include "selectors/expr.hpp"
#include "tokens/iter.hpp"
#include "tokens/token.hpp"
#include "version/version.hpp"

namespace toolgate::cli {

std::optional<std::string> ask_rustc(std::string& error) {
    std::string rustc = program_from_env("RUSTC", "rustc");
    std::string why;
    std::optional<ProcessResult> run = run_program({rustc, "-vV"}, why);
    if (!run) {
        error = "cannot run `" + rustc + " -vV`: " + why;
        return std::nullopt;
    }
    // A compiler that ran but failed gives no version text, so whatever it printed is dropped.
    if (run->status != 0) {
        error = "`" + rustc + " -vV` failed";
        return std::nullopt;
    }
    return run->out;
}

Outcome run_eval(const EvalOptions& options, bool color) {
    Outcome outcome;
    std::string version_text;
    if (options.rustc) {
        version_text = *options.rustc;
    } else {
        std::string error;
        std::optional<std::string> asked = ask_rustc(error);
        if (!asked) {
            outcome.status = kExitErrors;
            outcome.err = "error: " + error + "; name the compiler with --rustc VERSION-TEXT\n";
            return outcome;
        }
        version_text = std::move(*asked);
    }
    version::ReadResult read = version::read_rustc(Str(version_text.data(), version_text.size()));
    if (!read.ok) {
        // Text that cannot be read is a usage error, whether it was given or came from the
        // compiler; a compiler that could not be asked gives `kExitErrors` above.
        outcome.status = kExitUsage;
        outcome.err = "error: cannot read the compiler version: " +
                      std::string(read.problem.data(), read.problem.size()) + "\n";
        return outcome;
    }

    SourceFile source("<selector>", options.selector);
    native::Host host;
    LexError lex_error;
    std::optional<LexedFile> lexed = LexedFile::lex(host, options.selector, lex_error);
    if (!lexed) {
        outcome.status = kExitMalformed;
        render_diagnostic(outcome.err, Severity::Error, lex_error.message, source, lex_error.offset, lex_error.offset,
                          {}, RenderStyle{color, false});
        return outcome;
    }
    // Only the tokens are moved out; `lexed` has to stay alive, because its `range` maps error
    // spans back to bytes below.
    IterImpl cursor = iter::new_(std::move(lexed->tokens()));
    Result<Expr> expr = expr::parse(cursor);
    // Tokens left after a complete selector are an error too. When the selector itself failed,
    // this stays a default result and the error is taken from `expr`.
    Result<void> end = expr.ok() ? token::parse_end(cursor) : Result<void>();
    if (!expr.ok() || !end.ok()) {
        const Error& error = expr.ok() ? end.error() : expr.error();
        // The call site of `cfg!` is the whole selector here.
        std::optional<Range> begin = lexed->range(error.begin());
        std::optional<Range> last = lexed->range(error.end());
        Str message = error.message();
        render_diagnostic(outcome.err, Severity::Error, std::string_view(message.data(), message.size()), source,
                          begin ? begin->begin : 0, last ? last->end : options.selector.size(), {},
                          RenderStyle{color, false});
        outcome.status = kExitMalformed;
        return outcome;
    }
    outcome.out = expr.value().eval(read.version) ? "true\n" : "false\n";
    return outcome;
}

}  // namespace toolgate::cli
