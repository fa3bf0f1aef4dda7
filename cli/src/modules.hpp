// The module files a source file declares, found as the compiler finds them:
// `mod name;` loads `name.rs` or `name/mod.rs` beside a crate root or a
// `mod.rs` file, and under `stem/` beside any other file; inline modules add
// their name to the directory; `#[path = "..."]` names the file outright.
#ifndef TOOLGATE_CLI_MODULES_HPP
#define TOOLGATE_CLI_MODULES_HPP

#include <filesystem>
#include <vector>

#include "lexed.hpp"

namespace toolgate::cli {

struct ModuleFile {
    std::filesystem::path path;
    // A crate root, a `mod.rs` or a file named by `#[path]`: its own modules
    // lie beside it rather than in a directory named after it.
    bool owns_directory;
};

// The files of the `mod name;` declarations in `tokens`, the contents of
// `file`; declarations whose file does not exist are left out (cargo reports
// those).
std::vector<ModuleFile> declared_modules(const TokenStream& tokens, const ModuleFile& file);

}  // namespace toolgate::cli

#endif
