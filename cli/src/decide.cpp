#include "decide.hpp"

#include <algorithm>
#include <cstdint>

#include "version/schedule.hpp"

namespace toolgate::cli {
namespace {

// A release as one ordered key: minor, then patch.
using Key = std::uint32_t;

constexpr Key key(std::uint32_t minor, std::uint32_t patch) {
    return (minor << 16) | patch;
}
constexpr Key key(ReleaseNumber release) {
    return key(release.minor, release.patch);
}

// A day as one ordered key.
constexpr Key day_key(Date d) {
    return (static_cast<Key>(d.year) << 16) | (static_cast<Key>(d.month) << 8) | d.day;
}
constexpr Date day_of(Key k) {
    return Date{static_cast<std::uint16_t>(k >> 16), static_cast<std::uint8_t>((k >> 8) & 0xFF),
                static_cast<std::uint8_t>(k & 0xFF)};
}

bool is_calendar_day(Date d) {
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= date::days_in_month(d.year, d.month);
}

// The calendar days that start a run at `d`: the first at or after it and
// the first after it (a selector may name days no nightly has, 2025-02-30).
void add_days(std::vector<Key>& days, Date d) {
    Date from = d;
    if (d.month == 0) {
        from = Date{d.year, 1, 1};
    } else if (d.month > 12 || (d.month == 12 && d.day > 31)) {
        if (d.year == 0xFFFF) return;
        from = Date{static_cast<std::uint16_t>(d.year + 1), 1, 1};
    } else if (d.day == 0) {
        from = Date{d.year, d.month, 1};
    } else if (d.day > date::days_in_month(d.year, d.month)) {
        from = Date{d.year, static_cast<std::uint8_t>(d.month + 1), 1};
    }
    days.push_back(day_key(from));
    if (is_calendar_day(d) && !(d.year == 0xFFFF && d.month == 12 && d.day == 31))
        days.push_back(day_key(date::next_day(d)));
}

// One compiler from every run over which no part of the selectors changes
// its value: the releases that start a run (for stable, beta and dev), and
// the days that start one for nightlies, a nightly's release changing on
// the first nightly of each release a selector names.
struct Witnesses {
    std::vector<Key> releases;
    std::vector<Key> days;  // by day_key
};

void collect(const Expr& selector, Witnesses& w) {
    auto release_point = [&w](Key k) {
        w.releases.push_back(k);
        for (std::uint32_t minor : {k >> 16, (k >> 16) + 1})
            if (minor <= 0xFFFF) w.days.push_back(day_key(schedule::first_nightly(static_cast<std::uint16_t>(minor))));
    };
    for (std::size_t i = 0; i < selector.node_count(); ++i) {
        const Expr::Node& node = selector.node(i);
        switch (node.kind) {
            case Expr::Kind::Since:
            case Expr::Kind::Before:
                if (node.bound().kind() == Bound::Kind::Nightly)
                    add_days(w.days, node.bound().date());
                else
                    release_point(key(first_of(node.bound().release())));
                break;
            case Expr::Kind::Release: {
                Release r = node.release();
                Key first = key(first_of(r));
                Key last = r.has_patch ? first : key(r.minor, 0xFFFF);
                release_point(first);
                if (last != key(0xFFFF, 0xFFFF)) release_point(last + 1);
                break;
            }
            case Expr::Kind::Date: add_days(w.days, node.date()); break;
            default: break;
        }
    }
}

void sort_unique(std::vector<Key>& keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

}  // namespace

Constancy decide_within(const Expr& selector, const std::vector<const Expr*>& context, Msrv minimum) {
    Key floor = key(minimum.minor, minimum.patch);
    Witnesses w;
    w.releases.push_back(floor);
    w.days.push_back(day_key(Date{0, 1, 1}));
    collect(selector, w);
    for (const Expr* c : context) collect(*c, w);
    // Nightlies are x.y.0: the first that counts is 1.minor's, or the next
    // release's when the minimum has a patch.
    std::uint32_t first_minor = minimum.minor + (minimum.patch != 0 ? 1 : 0);
    if (first_minor <= 0xFFFF)
        w.days.push_back(day_key(schedule::first_nightly(static_cast<std::uint16_t>(first_minor))));
    w.releases.erase(std::remove_if(w.releases.begin(), w.releases.end(), [floor](Key k) { return k < floor; }),
                     w.releases.end());
    sort_unique(w.releases);
    sort_unique(w.days);

    bool seen_true = false, seen_false = false;
    auto visit = [&](Version v) {
        for (const Expr* c : context)
            if (!c->eval(v)) return;
        (selector.eval(v) ? seen_true : seen_false) = true;
    };
    for (Key k : w.releases)
        for (Channel channel : {Channel::stable(), Channel::beta(), Channel::dev()})
            visit(Version{static_cast<std::uint16_t>(k >> 16), static_cast<std::uint16_t>(k & 0xFFFF), channel});
    for (Key k : w.days) {
        Date day = day_of(k);
        std::uint16_t minor = schedule::release_of_nightly(day);
        if (minor < first_minor) continue;
        visit(Version{minor, 0, Channel::nightly(day)});
    }
    if (seen_true == seen_false) return Constancy::Varies;
    return seen_true ? Constancy::AlwaysTrue : Constancy::AlwaysFalse;
}

Constancy decide(const Expr& selector, Msrv minimum) {
    return decide_within(selector, {}, minimum);
}

}  // namespace toolgate::cli
