/*
 * Decides whether a selector is constant by evaluating it on the finite set of releases and days
 * that `msrv::runs` gives for it and its context, and noting which values turn up. Compilers that
 * fail a context selector are left out of the count.
 */
#include "decide.hpp"

#include <cstdint>

#include "version/schedule.hpp"

namespace toolgate::cli {

Constancy decide_within(const Expr& selector, const std::vector<const Expr*>& context, Msrv minimum) {
    std::vector<const Expr*> selectors{&selector};
    selectors.insert(selectors.end(), context.begin(), context.end());
    msrv::Runs runs = msrv::runs(selectors.data(), selectors.size(), ReleaseNumber{minimum.minor, minimum.patch});
    // Nightlies are x.y.0: the first that counts is 1.minor's, or the next
    // release's when the minimum has a patch.
    std::uint32_t first_minor = minimum.minor + (minimum.patch != 0 ? 1 : 0);

    bool seen_true = false, seen_false = false;
    auto visit = [&](Version v) {
        for (const Expr* c : context)
            if (!c->eval(v)) return;
        (selector.eval(v) ? seen_true : seen_false) = true;
    };
    for (ReleaseNumber release : runs.releases)
        for (Channel channel : {Channel::stable(), Channel::beta(), Channel::dev()})
            visit(Version{release.minor, release.patch, channel});
    for (Date day : runs.days) {
        std::uint16_t minor = schedule::release_of_nightly(day);
        // With a minimum of 1.56.1 `first_minor` is 57, so a 1.56 nightly is skipped.
        if (minor < first_minor) continue;
        visit(Version{minor, 0, Channel::nightly(day)});
    }
    // The flags are equal when both values were seen, or when no compiler passed the context and
    // neither was.
    if (seen_true == seen_false) return Constancy::Varies;
    return seen_true ? Constancy::AlwaysTrue : Constancy::AlwaysFalse;
}

Constancy decide(const Expr& selector, Msrv minimum) {
    return decide_within(selector, {}, minimum);
}

}  // namespace toolgate::cli
