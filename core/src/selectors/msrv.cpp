#include "selectors/msrv.hpp"

#include "support/base.hpp"

#include "support/move.hpp"
#include "support/vec.hpp"
#include "version/schedule.hpp"

namespace toolgate {
namespace msrv {
namespace {

// A release number as one ordered key: minor, then patch.
using ReleaseKey = std::uint32_t;
constexpr ReleaseKey LAST_RELEASE = 0xFFFFFFFFu;

constexpr ReleaseKey key(std::uint16_t minor, std::uint16_t patch) {
    return (static_cast<ReleaseKey>(minor) << 16) | patch;
}
constexpr ReleaseKey key(ReleaseNumber release) {
    return key(release.minor, release.patch);
}
constexpr ReleaseNumber release_of(ReleaseKey k) {
    return ReleaseNumber{static_cast<std::uint16_t>(k >> 16), static_cast<std::uint16_t>(k & 0xFFFF)};
}

// Sorts `values` ascending and drops repeats. A heap sort: a selector may
// name many points, and it needs neither extra memory nor recursion.
template <class T>
void sort_unique(Vec<T>& values) {
    std::size_t n = values.size();
    auto sift_down = [&values](std::size_t root, std::size_t end) {
        for (std::size_t child = 2 * root + 1; child < end; child = 2 * root + 1) {
            if (child + 1 < end && values[child] < values[child + 1]) ++child;
            if (!(values[root] < values[child])) return;
            toolgate::swap(values[root], values[child]);
            root = child;
        }
    };
    for (std::size_t i = n / 2; i-- != 0;) sift_down(i, n);
    for (std::size_t end = n; end > 1; --end) {
        toolgate::swap(values[0], values[end - 1]);
        sift_down(0, end - 1);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (kept == 0 || values[kept - 1] < values[i]) values[kept++] = values[i];
    while (values.size() != kept) values.pop_discard();
}

bool is_calendar_day(Date d) {
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= date::days_in_month(d.year, d.month);
}

// The first calendar day at or after `d` in the order of dates; nothing past
// the last day a date can hold. A selector may name days no nightly has,
// like 2025-02-30.
Option<Date> first_day_from(Date d) {
    if (d.month == 0) return Date{d.year, 1, 1};
    if (d.month > 12 || (d.month == 12 && d.day > 31)) {
        if (d.year == 0xFFFF) return Option<Date>();
        return Date{static_cast<std::uint16_t>(d.year + 1), 1, 1};
    }
    if (d.day == 0) return Date{d.year, d.month, 1};
    if (d.day > date::days_in_month(d.year, d.month)) return Date{d.year, static_cast<std::uint8_t>(d.month + 1), 1};
    return d;
}

// The first calendar day strictly after `d`.
Option<Date> first_day_after(Date d) {
    if (!is_calendar_day(d)) return first_day_from(d);
    if (d.year == 0xFFFF && d.month == 12 && d.day == 31) return Option<Date>();
    return date::next_day(d);
}

Version version_at(ReleaseNumber release, Channel channel) {
    return Version{release.minor, release.patch, channel};
}

}  // namespace

Runs runs(const Expr* const* selectors, std::size_t count, ReleaseNumber floor) {
    Vec<ReleaseKey> releases;
    Runs out;
    releases.push(key(floor));
    out.days.push(Date{0, 1, 1});
    auto add_release = [&releases, floor](ReleaseKey start) {
        if (start >= key(floor)) releases.push(toolgate::move(start));
    };
    auto add_day = [&out](Date d) {
        if (Option<Date> from = first_day_from(d)) out.days.push(from.take());
        if (Option<Date> after = first_day_after(d)) out.days.push(after.take());
    };
    for (std::size_t s = 0; s < count; ++s) {
        const Expr& selector = *selectors[s];
        for (std::size_t i = 0; i < selector.node_count(); ++i) {
            const Expr::Node& node = selector.node(i);
            switch (node.kind) {
                case Expr::Kind::Since:
                case Expr::Kind::Before:
                    if (node.bound().kind() == Bound::Kind::Nightly) {
                        add_day(node.bound().date());
                    } else {
                        add_release(key(first_of(node.bound().release())));
                    }
                    break;
                case Expr::Kind::Release: {
                    // Holds from its first release up to its last one.
                    Release r = node.release();
                    ReleaseKey first = key(first_of(r));
                    ReleaseKey last = r.has_patch ? first : key(r.minor, 0xFFFF);
                    add_release(first);
                    if (last != LAST_RELEASE) add_release(last + 1);
                    break;
                }
                case Expr::Kind::Date: add_day(node.date()); break;
                default: break;
            }
        }
    }
    sort_unique(releases);
    // A nightly is at release 1.M.0, M growing with its day: it passes a
    // release that starts a run on the first nightly of the first minor at
    // or above it, which starts a run of days too.
    for (ReleaseKey release : releases) {
        ReleaseNumber number = release_of(release);
        out.releases.push(ReleaseNumber(number));
        unsigned minor = number.patch == 0 ? number.minor : number.minor + 1u;
        if (minor <= 0xFFFF) out.days.push(schedule::first_nightly(static_cast<std::uint16_t>(minor)));
    }
    sort_unique(out.days);
    return out;
}

Option<ReleaseNumber> least_release(const Expr& selector, ReleaseNumber minimum) {
    const Expr* const one[] = {&selector};
    Runs cuts = runs(one, 1, minimum);

    // Stable and beta: the first run at which either holds.
    Option<ReleaseNumber> least;
    for (ReleaseNumber release : cuts.releases) {
        if (selector.eval(version_at(release, Channel::stable())) ||
            selector.eval(version_at(release, Channel::beta()))) {
            least = ReleaseNumber(release);
            break;
        }
    }
    // Nightlies: their releases only grow with the day, so the first run of
    // days that holds at or above the floor is the least.
    for (Date day : cuts.days) {
        std::uint16_t minor = schedule::release_of_nightly(day);
        ReleaseNumber release{minor, 0};
        if (least && !(release < *least)) break;
        if (!(release < minimum) && selector.eval(Version{minor, 0, Channel::nightly(day)})) {
            least = ReleaseNumber(release);
            break;
        }
    }
    return least;
}

Option<ReleaseNumber> read_release_number(Str text) {
    unsigned long long parts[3] = {0, 0, 0};
    std::size_t count = 0;
    Str rest = text;
    for (;;) {
        std::size_t dot = 0;
        while (dot < rest.size() && rest[dot] != '.') ++dot;
        if (count == 3 || !parse_decimal(rest.substr(0, dot), 0xFFFF, parts[count])) return Option<ReleaseNumber>();
        ++count;
        if (dot == rest.size()) break;
        rest = rest.substr(dot + 1);
    }
    if (parts[0] != 1) return Option<ReleaseNumber>();
    return ReleaseNumber{static_cast<std::uint16_t>(parts[1]), static_cast<std::uint16_t>(parts[2])};
}

void display(ReleaseNumber release, Text& out) {
    out.append("1.").append_decimal(release.minor);
    if (release.patch != 0) out.push('.').append_decimal(release.patch);
}

}  // namespace msrv
}  // namespace toolgate
