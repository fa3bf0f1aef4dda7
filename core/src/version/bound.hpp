// The argument of since(...) and before(...): a release or a nightly date.
#ifndef TOOLGATE_BOUND_HPP
#define TOOLGATE_BOUND_HPP

#include "diagnostics/result.hpp"
#include "tokens/iter.hpp"
#include "version/compiler.hpp"
#include "version/date.hpp"
#include "version/release.hpp"

namespace toolgate {

class Bound {
public:
    enum class Kind : std::uint8_t { Stable, Nightly };

    static constexpr Bound Stable(Release release) { return Bound(release); }
    static constexpr Bound Nightly(Date date) { return Bound(date); }

    constexpr Kind kind() const { return kind_; }
    constexpr Release release() const { return release_; }  // Kind::Stable
    constexpr Date date() const { return date_; }           // Kind::Nightly

    // The order of `version` against this bound; always defined.
    Ordering order(Version version) const;
    bool at_or_after(Version version) const { return order(version) != Ordering::Less; }
    bool before(Version version) const { return order(version) == Ordering::Less; }

private:
    constexpr explicit Bound(Release release) : kind_(Kind::Stable), release_(release), date_{0, 0, 0} {}
    constexpr explicit Bound(Date date) : kind_(Kind::Nightly), release_{0, false, 0}, date_(date) {}
    Kind kind_;
    Release release_;
    Date date_;
};

namespace bound {
// Reads a release or a date from the cursor over the contents of `paren`
// (consumed); "expected rustc release number like 1.85, or nightly date like
// {today}" when the first token can start neither.
Result<Bound> parse(Group paren, IterImpl& cursor);
}  // namespace bound

}  // namespace toolgate

#endif
