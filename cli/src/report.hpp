// Printing one finding of the audit in the chosen message format: the
// compiler's text on standard error (`human`, `short`), or one cargo JSON
// message on standard output (`json` and its json-* variants).
#ifndef TOOLGATE_CLI_REPORT_HPP
#define TOOLGATE_CLI_REPORT_HPP

#include <string>
#include <vector>

#include "findings.hpp"
#include "options.hpp"
#include "outcome.hpp"
#include "packages.hpp"
#include "render.hpp"
#include "source.hpp"

namespace toolgate::cli {

struct ReportStyle {
    MessageFormat format = MessageFormat::Human;
    JsonStyle json;
    bool color = false;  // standard error takes the compiler's colours
};

// Appends the finding, about `file` (nothing for a finding about no file,
// such as a lint named on the command line) in `target` of `package`;
// `notes` are its "note: ..." lines besides the finding's own.
void report_finding(Outcome& outcome, const ReportStyle& style, const Package& package, const Target& target,
                    Severity severity, const Finding& finding, const SourceFile* file,
                    const std::vector<std::string>& notes);

// Whether the summary lines go to standard error: not when all output is JSON.
bool reports_summary(const ReportStyle& style);

}  // namespace toolgate::cli

#endif
