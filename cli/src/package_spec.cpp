/*
 * Decides whether a package ID typed by the user names a given package. The spec is first compared
 * whole with the package's own ID, then split at `#`: what comes before is compared as a URL, what
 * comes after as a name, a version or both. Nothing is stored, and text that fits no form gives
 * false with no message.
 */
#include "package_spec.hpp"

namespace toolgate::cli {
namespace {

// A version written in a spec against the package's: each part given must
// agree; pre-release and build metadata only exactly.
bool version_matches(std::string_view spec, std::string_view version) {
    if (spec.find_first_of("-+") != std::string_view::npos) return spec == version;
    version = version.substr(0, version.find_first_of("-+"));
    // Whole parts are compared, so `1.2` agrees with 1.2.3 but not with 1.20.0. A spec that is
    // empty or ends in a dot leaves the loop and fails.
    while (!spec.empty()) {
        std::size_t a = spec.find('.'), b = version.find('.');
        if (spec.substr(0, a) != version.substr(0, b)) return false;
        if (a == std::string_view::npos) return true;
        if (b == std::string_view::npos) return false;
        spec.remove_prefix(a + 1);
        version.remove_prefix(b + 1);
    }
    return false;
}

// `NAME`, `NAME@VERSION` against the package.
bool name_and_version(std::string_view text, const Package& package) {
    std::size_t at = text.find('@');
    if (text.substr(0, at) != package.name) return false;
    return at == std::string_view::npos || version_matches(text.substr(at + 1), package.version);
}

// A source URL without its kind (`path+`, `registry+`, `git+`) and fragment.
std::string_view bare_url(std::string_view url) {
    url = url.substr(0, url.find('#'));
    // A plus sign marks a kind only before the first colon; one later in the path stays.
    if (std::size_t plus = url.find('+'); plus != std::string_view::npos && plus < url.find(':'))
        url.remove_prefix(plus + 1);
    return url;
}

}  // namespace

bool spec_matches(std::string_view spec, const Package& package) {
    if (spec == package.id) return true;
    std::size_t hash = spec.find('#');
    if (hash == std::string_view::npos)
        return spec.find("://") == std::string_view::npos ? name_and_version(spec, package)
                                                          : bare_url(spec) == bare_url(package.id);
    std::string_view url = bare_url(spec), fragment = spec.substr(hash + 1);
    if (url != bare_url(package.id)) return false;
    // Without an `@`, a leading digit means a version. An empty fragment leaves the URL alone to
    // decide.
    if (fragment.find('@') != std::string_view::npos || fragment.empty() || !(fragment[0] >= '0' && fragment[0] <= '9'))
        return fragment.empty() || name_and_version(fragment, package);
    std::string_view last = url.substr(url.rfind('/') + 1);
    return last == package.name && version_matches(fragment, package.version);
}

}  // namespace toolgate::cli
