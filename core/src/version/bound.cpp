#include "version/bound.hpp"

#include "support/move.hpp"
#include "support/text.hpp"
#include "version/time.hpp"

namespace toolgate {

namespace {

template <class T>
Ordering compare_numbers(T a, T b) {
    return a < b ? Ordering::Less : b < a ? Ordering::Greater : Ordering::Equal;
}

}  // namespace

Ordering Bound::order(Version version) const {
    if (kind_ == Kind::Stable) {
        // Release bounds look at the numbers only, whatever the channel.
        Ordering minor = compare_numbers(version.minor, release_.minor);
        if (minor != Ordering::Equal) return minor;
        return compare_numbers(version.patch, release_.has_patch ? release_.patch : std::uint16_t{0});
    }
    switch (version.channel.kind()) {
        case Channel::Kind::Stable:
        case Channel::Kind::Beta: return Ordering::Less;
        case Channel::Kind::Nightly: return compare(version.channel.date(), date_);
        case Channel::Kind::Dev: break;
    }
    return Ordering::Greater;
}

namespace bound {

Result<Bound> parse(Group paren, IterImpl& cursor) {
    // The first literal alone decides: a full stop makes it a release, a
    // leading digit without one the year of a date.
    const TokenTree* next = cursor.peek();
    const Literal* literal = next ? next->literal() : nullptr;
    Str text = literal ? literal->text() : Str();
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        bool has_full_stop = false;
        for (char c : text) has_full_stop = has_full_stop || c == '.';
        if (has_full_stop) {
            TG_TRY(Release release, release::parse(toolgate::move(paren), cursor));
            return Bound::Stable(release);
        }
        TG_TRY(Date date, date::parse(toolgate::move(paren), cursor));
        return Bound::Nightly(date);
    }
    Text message(Str("expected rustc release number like 1.85, or nightly date like "));
    display(time::today(), message);
    return Error::group(toolgate::move(paren), toolgate::move(message));
}

}  // namespace bound
}  // namespace toolgate
