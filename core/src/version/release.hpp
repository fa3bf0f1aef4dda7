// Release numbers written in selectors: 1.34 or 1.34.2.
#ifndef TOOLGATE_RELEASE_HPP
#define TOOLGATE_RELEASE_HPP

#include "support/base.hpp"

#include "diagnostics/result.hpp"
#include "host/host.hpp"
#include "support/option.hpp"
#include "tokens/iter.hpp"

namespace toolgate {

struct Release {
    std::uint16_t minor;
    bool has_patch;
    std::uint16_t patch;  // meaningful only when has_patch
};

namespace release {
// The release written as the literal `first` (1.MINOR) and, for a patch
// release, `.` and the literal `*patch`; nothing when they are not one.
Option<Release> from_literals(Str first, const Str* patch);
// Reads 1.MINOR[.PATCH]; nothing on any failure.
Option<Release> try_parse(IterImpl& cursor);
// As try_parse, failing with "expected rustc release number, like 1.31" over
// the contents of `paren` (consumed).
Result<Release> parse(Group paren, IterImpl& cursor);
}  // namespace release

}  // namespace toolgate

#endif
