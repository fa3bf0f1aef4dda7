// What the audit reports about one use of a macro.
#ifndef TOOLGATE_CLI_FINDINGS_HPP
#define TOOLGATE_CLI_FINDINGS_HPP

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gates.hpp"
#include "lints.hpp"
#include "manifest.hpp"
#include "selectors/expr.hpp"

namespace toolgate::cli {

// Replace bytes `range` with `replacement`.
struct Edit {
    Range range;
    std::string replacement;
};

struct Finding {
    // Nothing for a file that cannot be read or lexed: an error no level changes.
    std::optional<Lint> lint;
    std::string message;
    std::string macro;     // empty for an unreadable file
    std::string selector;  // as written, white space collapsed; empty for an unreadable file
    Range range;
    // The machine-applicable fix, with what it does: none when `edits` is empty.
    std::string help;
    std::vector<Edit> edits;
    // Further "help: ..." or "note: ..." lines.
    std::vector<std::string> notes{};
    // What the carets under `range` say, as the compiler's span label.
    std::string label{};
};

// Reads the use's selector exactly as its macro does and decides it for every
// compiler at or after `minimum` (every compiler when there is none); also
// reports where the use is placed so that other compilers break on it.
// Nothing for a well-formed, well-placed use whose value can change, or for a
// macro_rules template.
std::vector<Finding> check_use(Use& use, const LexedFile& file, std::string_view text, std::optional<Msrv> minimum);

// What else about a crate changes the findings on its uses.
struct CrateTraits {
    // The crate's own minimum (`rust-version` or `--msrv`) when it is older
    // than the one its uses are judged by, toolgate's own: clippy lints by
    // it, so a gate that always holds only from toolgate's minimum on keeps
    // its allow for clippy, and the fix waits for `rust-version` to be raised.
    std::optional<Msrv> older_rust_version;
    // The crate enables toolgate's `clippy-msrv` feature, whose marks do not
    // pass through a macro call.
    bool clippy_msrv = false;
};

// As `check_use` for every use of one file, each also judged inside the
// selectors that enclose it (`Use::enclosing`): a gate that holds wherever
// they do can go.
std::vector<Finding> check_uses(std::vector<Use>& uses, const LexedFile& file, std::string_view text,
                                std::optional<Msrv> minimum, const CrateTraits& traits = {});

// The selector of a use as its macro reads it, and its source text with
// white space collapsed (`since(1.70)`, `attr`'s first argument).
struct UseSelector {
    Expr selector;
    std::string text;
};

// Nothing for a malformed selector, a macro_rules template, or a use the
// compiler rejects where it stands (`check_use` reports it).
std::optional<UseSelector> use_selector(const Use& use, const LexedFile& file, std::string_view text);

}  // namespace toolgate::cli

#endif
