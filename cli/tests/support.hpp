// Helpers for the command-line tool's tests.
#ifndef TOOLGATE_CLI_TESTS_SUPPORT_HPP
#define TOOLGATE_CLI_TESTS_SUPPORT_HPP

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "native.hpp"
#include "outcome.hpp"
#include "selectors/expr.hpp"
#include "tokens/iter.hpp"

namespace toolgate::cli::testing {

// Parses a selector written as text; the host must stay alive while it is used.
inline Expr parse_selector(native::Host& host, const std::string& text) {
    IterImpl cursor = iter::new_(host.lex(text));
    Result<Expr> expr = expr::parse(cursor);
    if (!expr.ok()) {
        Str m = expr.error().message();
        throw std::runtime_error("bad selector `" + text + "`: " + std::string(m.data(), m.size()));
    }
    return expr.take();
}

// A directory of files that is removed at the end of the test.
class TempTree {
public:
    explicit TempTree(const std::map<std::string, std::string>& files) {
        char pattern[] = "/tmp/toolgate-cli-test-XXXXXX";
        root_ = mkdtemp(pattern);
        for (const auto& [path, text] : files) write(path, text);
    }
    ~TempTree() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    void write(const std::string& path, const std::string& text) const {
        std::filesystem::path full = root_ / path;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << text;
    }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

// The fixture crates under cli/tests/fixtures.
inline const std::filesystem::path kFixtures = TOOLGATE_CLI_FIXTURES;

// `arg` quoted for the shell.
inline std::string quoted(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The whole file at `path`.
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
    std::string command = "cd " + quoted(dir.string()) + " && " + env + " " + quoted(TOOLGATE_CLI_EXE);
    for (const std::string& arg : args) command += " " + quoted(arg);
    command += " >" + quoted((capture.root() / "out").string()) + " 2>" + quoted((capture.root() / "err").string());
    int status = std::system(command.c_str());
    return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(capture.root() / "out"),
                   slurp(capture.root() / "err")};
}

// Runs a shell command in `dir`; its exit status.
inline int shell(const std::string& command, const std::filesystem::path& dir) {
    int status = std::system(("cd " + quoted(dir.string()) + " && " + command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The fixture crate copied under `tree`, its dependency
// on toolgate made absolute.
inline std::filesystem::path copy_fixture(const TempTree& tree, const char* name) {
    std::filesystem::path dir = tree.root() / name;
    std::filesystem::copy(kFixtures / name, dir, std::filesystem::copy_options::recursive);
    std::string manifest = slurp(dir / "Cargo.toml");
    std::string relative = "path = \"../../../..\"";
    manifest.replace(manifest.find(relative), relative.size(),
                     "path = \"" + kFixtures.parent_path().parent_path().parent_path().string() + "\"");
    tree.write(std::string(name) + "/Cargo.toml", manifest + "\n[workspace]\n");
    return dir;
}

}  // namespace toolgate::cli::testing

#endif
