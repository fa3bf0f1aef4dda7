#include "eval.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "expr.hpp"
#include "iter.hpp"
#include "lexed.hpp"
#include "render.hpp"
#include "token.hpp"
#include "version.hpp"

extern char** environ;

namespace toolgate::cli {

std::optional<std::string> ask_rustc(std::string& error) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    char rustc[] = "rustc";
    char verbose[] = "-vV";
    char* argv[] = {rustc, verbose, nullptr};
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "rustc", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        error = std::string("cannot run `rustc -vV`: ") + std::strerror(spawned);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "`rustc -vV` failed";
        return std::nullopt;
    }
    return text;
}

Outcome run_eval(const EvalOptions& options) {
    Outcome outcome;
    std::string version_text;
    if (options.rustc) {
        version_text = *options.rustc;
    } else {
        std::string error;
        std::optional<std::string> asked = ask_rustc(error);
        if (!asked) {
            outcome.status = kExitUsage;
            outcome.err = "toolgate: " + error + "; name the compiler with --rustc VERSION-TEXT\n";
            return outcome;
        }
        version_text = std::move(*asked);
    }
    version::ReadResult read = version::read_rustc(Str(version_text.data(), version_text.size()));
    if (!read.ok) {
        outcome.status = kExitUsage;
        outcome.err = "toolgate: cannot read the compiler version: " +
                      std::string(read.problem.data(), read.problem.size()) + "\n";
        return outcome;
    }

    SourceFile source("<selector>", options.selector);
    native::Host host;
    LexError lex_error;
    std::optional<LexedFile> lexed = LexedFile::lex(host, options.selector, lex_error);
    if (!lexed) {
        outcome.status = kExitFound;
        render_diagnostic(outcome.err, Severity::Error, lex_error.message, source, lex_error.offset,
                          lex_error.offset, false);
        return outcome;
    }
    IterImpl cursor = iter::new_(std::move(lexed->tokens()));
    Result<Expr> expr = expr::parse(cursor);
    Result<void> end = expr.ok() ? token::parse_end(cursor) : Result<void>();
    if (!expr.ok() || !end.ok()) {
        const Error& error = expr.ok() ? end.error() : expr.error();
        // The call site of `cfg!` is the whole selector here.
        std::optional<Range> begin = lexed->range(error.begin());
        std::optional<Range> last = lexed->range(error.end());
        Str message = error.message();
        render_diagnostic(outcome.err, Severity::Error, std::string_view(message.data(), message.size()),
                          source, begin ? begin->begin : 0, last ? last->end : options.selector.size(),
                          false);
        outcome.status = kExitFound;
        return outcome;
    }
    outcome.out = expr.value().eval(read.version) ? "true\n" : "false\n";
    return outcome;
}

}  // namespace toolgate::cli
