#include "lints.hpp"

namespace toolgate::cli {

const LintInfo kLints[9] = {
    {Lint::Malformed, "malformed", Level::Deny},
    {Lint::AlwaysTrue, "always_true", Level::Warn},
    {Lint::AlwaysFalse, "always_false", Level::Warn},
    {Lint::BelowDeriveOrTest, "below_derive_or_test", Level::Deny},
    {Lint::FileModule, "file_module", Level::Deny},
    {Lint::ConstOnNonFn, "const_on_non_fn", Level::Deny},
    {Lint::MalformedAttrList, "malformed_attr_list", Level::Deny},
    {Lint::OnStatement, "on_statement", Level::Deny},
    {Lint::ConstOnConstFn, "const_on_const_fn", Level::Deny},
};

const LintInfo& lint_info(Lint lint) {
    return kLints[static_cast<int>(lint)];
}

std::optional<Lint> lint_named(std::string_view name) {
    constexpr std::string_view prefix = "toolgate::";
    if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
    for (const LintInfo& info : kLints)
        if (name == info.name) return info.lint;
    return std::nullopt;
}

std::string lint_path(Lint lint) {
    return std::string("toolgate::") + lint_info(lint).name;
}

}  // namespace toolgate::cli
