#include "lints.hpp"

#include <algorithm>
#include <vector>

namespace toolgate::cli {
namespace {

constexpr std::string_view kPrefix = "toolgate::";

bool has_prefix(std::string_view name) {
    return name.substr(0, kPrefix.size()) == kPrefix;
}

// The edits that turn `a` into `b`: insertions, deletions, substitutions.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

const LintInfo kLints[10] = {
    {Lint::Malformed, "malformed", Level::Deny},
    {Lint::AlwaysTrue, "always_true", Level::Warn},
    {Lint::AlwaysFalse, "always_false", Level::Warn},
    {Lint::BelowDeriveOrTest, "below_derive_or_test", Level::Deny},
    {Lint::FileModule, "file_module", Level::Deny},
    {Lint::ConstOnNonFn, "const_on_non_fn", Level::Deny},
    {Lint::MalformedAttrList, "malformed_attr_list", Level::Deny},
    {Lint::OnStatement, "on_statement", Level::Deny},
    {Lint::ConstOnConstFn, "const_on_const_fn", Level::Deny},
    {Lint::UnknownLints, "unknown_lints", Level::Warn, false},
};

const LintInfo& lint_info(Lint lint) {
    return kLints[static_cast<int>(lint)];
}

std::optional<Lint> lint_named(std::string_view name) {
    bool prefixed = has_prefix(name);
    if (prefixed) name.remove_prefix(kPrefix.size());
    for (const LintInfo& info : kLints)
        if (name == info.name && (info.tool || !prefixed)) return info.lint;
    return std::nullopt;
}

std::string lint_path(Lint lint) {
    const LintInfo& info = lint_info(lint);
    return (info.tool ? std::string(kPrefix) : std::string()) + info.name;
}

std::optional<std::string> similar_lint(std::string_view name) {
    bool prefixed = has_prefix(name);
    if (prefixed) name.remove_prefix(kPrefix.size());
    std::optional<std::string> best;
    std::size_t best_distance = std::max<std::size_t>(1, name.size() / 3) + 1;
    for (const LintInfo& info : kLints) {
        if (prefixed && !info.tool) continue;
        std::size_t d = edit_distance(name, info.name);
        if (d < best_distance) {
            best_distance = d;
            best = (prefixed ? std::string(kPrefix) : std::string()) + info.name;
        }
    }
    return best;
}

}  // namespace toolgate::cli
