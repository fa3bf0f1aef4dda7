// Running the built `toolgate` executable from a test.
#ifndef TOOLGATE_CLI_TESTS_RUN_TOOL_HPP
#define TOOLGATE_CLI_TESTS_RUN_TOOL_HPP

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "outcome.hpp"
#include "support.hpp"

namespace toolgate::cli::testing {

// `arg` quoted for the shell.
inline std::string quoted(const std::string& arg) {
    std::string out = "'";
    // A single-quoted shell word cannot contain a quote, so each one closes the word, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A file that cannot be opened reads as an empty string.
inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Runs the tool in `dir` with `args`; `env` goes before the command.
inline Outcome run(const std::vector<std::string>& args, const std::filesystem::path& dir = ".",
                   const std::string& env = "") {
    TempTree capture({});
    // `env` stays unquoted so that the shell sees its assignments; values with special characters
    // must arrive already quoted. If `cd` fails, the tool does not run.
    std::string command = "cd " + quoted(dir.string()) + " && " + env + " " + quoted(TOOLGATE_CLI_EXE);
    for (const std::string& arg : args) command += " " + quoted(arg);
    command += " >" + quoted((capture.root() / "out").string()) + " 2>" + quoted((capture.root() / "err").string());
    int status = std::system(command.c_str());
    // The wait status must be decoded; -1 means the shell did not exit normally. Both files are
    // read before `capture` is destroyed and deletes them.
    return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(capture.root() / "out"),
                   slurp(capture.root() / "err")};
}

}  // namespace toolgate::cli::testing

#endif
