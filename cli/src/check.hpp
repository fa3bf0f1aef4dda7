// What the audit reports about one use of a macro.
#ifndef TOOLGATE_CLI_CHECK_HPP
#define TOOLGATE_CLI_CHECK_HPP

#include <optional>
#include <string>
#include <string_view>

#include "gates.hpp"
#include "manifest.hpp"

namespace toolgate::cli {

enum class FindingKind { Malformed, AlwaysTrue, AlwaysFalse, Unreadable };

struct Finding {
    FindingKind kind;
    std::string message;
    std::string macro;     // empty for Unreadable
    std::string selector;  // as written, white space collapsed; empty for Unreadable
    Range range;
};

const char* kind_name(FindingKind kind);

// Reads the use's selector exactly as its macro does and decides it for every
// compiler at or after `minimum` (every compiler when there is none).
// Nothing when the selector is well formed and its value can change, or when
// the use is a macro_rules template.
std::optional<Finding> check_use(Use& use, const LexedFile& file, std::string_view text,
                                 std::optional<Msrv> minimum);

}  // namespace toolgate::cli

#endif
