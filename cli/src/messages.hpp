// Findings in cargo's JSON message format: one `compiler-message` object a
// line, whose `message` has the shape of the compiler's JSON diagnostics, as
// editors (rust-analyzer), rustfix and CI annotators read them.
#ifndef TOOLGATE_CLI_MESSAGES_HPP
#define TOOLGATE_CLI_MESSAGES_HPP

#include <string>
#include <vector>

#include "findings.hpp"
#include "packages.hpp"
#include "render.hpp"
#include "source.hpp"

namespace toolgate::cli {

// Appends one `compiler-message` line about `file` (with no spans for
// nothing). `notes` are the diagnostic's notes ("note: ...", "help: ..."),
// `rendered` its text form.
void append_compiler_message(std::string& out, const Package& package, const Target& target, Severity severity,
                             const Finding& finding, const SourceFile* file, const std::vector<std::string>& notes,
                             const std::string& rendered);

// The line cargo ends a build with.
void append_build_finished(std::string& out, bool success);

}  // namespace toolgate::cli

#endif
