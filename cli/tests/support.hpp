// Helpers for the command-line tool's tests.
#ifndef TOOLGATE_CLI_TESTS_SUPPORT_HPP
#define TOOLGATE_CLI_TESTS_SUPPORT_HPP

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "native.hpp"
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

}  // namespace toolgate::cli::testing

#endif
