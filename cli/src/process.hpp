// Running another program (rustc, cargo, git) and reading what it prints.
#ifndef TOOLGATE_CLI_PROCESS_HPP
#define TOOLGATE_CLI_PROCESS_HPP

#include <optional>
#include <string>
#include <vector>

namespace toolgate::cli {

struct ProcessResult {
    int status = 0;  // the exit status; -1 when killed by a signal
    std::string out;
};

// Runs `argv` (argv[0] looked up on PATH) with its standard output captured
// and its standard error passed through, or kept in `err_out` when given.
// The arguments go to the program as they are, never through a shell.
// Nothing when it cannot be started, with the reason in `error`.
std::optional<ProcessResult> run_program(const std::vector<std::string>& argv, std::string& error,
                                         std::string* err_out = nullptr);

// The program named by the environment variable `variable` (as cargo's
// `RUSTC` and `CARGO`), else `fallback`.
std::string program_from_env(const char* variable, const char* fallback);

}  // namespace toolgate::cli

#endif
