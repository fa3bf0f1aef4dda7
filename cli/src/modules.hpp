// The module files a source file declares, found as the compiler finds them:
// `mod name;` loads `name.rs` or `name/mod.rs` beside a crate root or a
// `mod.rs` file, and under `stem/` beside any other file; inline modules add
// their name to the directory; `#[path = "..."]` names the file outright.
// Declarations inside the input of a macro call at item level count too
// (`cfg_if! { if #[cfg(unix)] { mod unix; } else { mod other; } }`), every
// branch of it, and so does each file a `#[cfg_attr(..., path = "...")]`
// names: the audit reads every file some configuration compiles. In a
// block (a function body), only a declaration with a `#[path]` counts, as
// for the compiler. A file that `include!("file.rs")` names with a literal
// counts as well. Declarations a `macro_rules!` template writes
// (`mod $name;`) are not read: which modules they declare depends on the
// calls.
#ifndef TOOLGATE_CLI_MODULES_HPP
#define TOOLGATE_CLI_MODULES_HPP

#include <filesystem>
#include <string>
#include <vector>

#include "lexed.hpp"

namespace toolgate::cli {

struct ModuleFile {
    std::filesystem::path path;
    // A crate root, a `mod.rs` or a file named by `#[path]`: its own modules
    // lie beside it rather than in a directory named after it.
    bool owns_directory;
};

// A `mod name;` whose file does not exist.
struct MissingModule {
    std::string name;
    Range declaration;                             // `mod name;`
    std::vector<std::filesystem::path> looked_at;  // the files it may be in
    bool named_by_path;                            // by `#[path]`, not by its name
};

// A `mod name;` for which both `name.rs` and `name/mod.rs` exist, which the
// compiler rejects (E0761).
struct AmbiguousModule {
    std::string name;
    Range declaration;
    std::filesystem::path beside, own;
};

struct DeclaredModules {
    std::vector<ModuleFile> found;
    std::vector<MissingModule> missing;
    std::vector<AmbiguousModule> ambiguous;
};

// The module files that `file`, whose contents are lexed in `lexed`, declares;
// `includes` when its text holds `include!` (only then are those looked for).
DeclaredModules declared_modules(const LexedFile& lexed, const TokenStream& tokens, const ModuleFile& file,
                                 bool includes);

}  // namespace toolgate::cli

#endif
