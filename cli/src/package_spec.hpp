// The package IDs cargo's `-p` takes: `NAME`,
// `NAME@VERSION`, where VERSION may leave out its patch or minor (`a@1.2`),
// and the URL forms `URL#NAME@VERSION`, `URL#VERSION` (the name being the
// URL's last segment) and `URL#NAME`.
#ifndef TOOLGATE_CLI_PACKAGE_SPEC_HPP
#define TOOLGATE_CLI_PACKAGE_SPEC_HPP

#include <string_view>

#include "packages.hpp"

namespace toolgate::cli {

bool spec_matches(std::string_view spec, const Package& package);

}  // namespace toolgate::cli

#endif
