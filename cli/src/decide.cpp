#include "decide.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace toolgate::cli {
namespace {

// A release number as one ordered key: minor, then patch.
using ReleaseKey = std::uint32_t;
constexpr ReleaseKey kLastRelease = 0xFFFFFFFFu;

constexpr ReleaseKey key(std::uint16_t minor, std::uint16_t patch) {
    return (static_cast<ReleaseKey>(minor) << 16) | patch;
}

bool is_calendar_day(Date d) {
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= date::days_in_month(d.year, d.month);
}

// The first calendar day at or after `d` in the order of dates; nothing past
// the last day a date can hold.
std::optional<Date> first_day_from(Date d) {
    if (d.month == 0) return Date{d.year, 1, 1};
    if (d.month > 12 || (d.month == 12 && d.day > 31)) {
        if (d.year == 0xFFFF) return std::nullopt;
        return Date{static_cast<std::uint16_t>(d.year + 1), 1, 1};
    }
    if (d.day == 0) return Date{d.year, d.month, 1};
    if (d.day > date::days_in_month(d.year, d.month))
        return Date{d.year, static_cast<std::uint8_t>(d.month + 1), 1};
    return d;
}

// The first calendar day strictly after `d`.
std::optional<Date> first_day_after(Date d) {
    if (!is_calendar_day(d)) return first_day_from(d);
    if (d.year == 0xFFFF && d.month == 12 && d.day == 31) return std::nullopt;
    return date::next_day(d);
}

// One version from every run: the versions on which `selector` is decided.
std::vector<Version> witness_versions(const Expr& selector, Msrv minimum) {
    // Where the truth of some part of the selector can change: a run starts
    // at each of these points.
    std::vector<ReleaseKey> release_starts{key(minimum.minor, minimum.patch)};
    std::vector<Date> day_starts{Date{0, 1, 1}};
    auto add_day = [&](Date d) {
        if (auto from = first_day_from(d)) day_starts.push_back(*from);
        if (auto after = first_day_after(d)) day_starts.push_back(*after);
    };
    for (std::size_t i = 0; i < selector.node_count(); ++i) {
        const Expr::Node& node = selector.node(i);
        switch (node.kind) {
            case Expr::Kind::Since:
            case Expr::Kind::Before:
                if (node.bound().kind() == Bound::Kind::Nightly) {
                    add_day(node.bound().date());
                } else {
                    Release r = node.bound().release();
                    release_starts.push_back(key(r.minor, r.has_patch ? r.patch : 0));
                }
                break;
            case Expr::Kind::Release: {
                Release r = node.release();
                ReleaseKey first = key(r.minor, r.has_patch ? r.patch : 0);
                ReleaseKey last = r.has_patch ? first : key(r.minor, 0xFFFF);
                release_starts.push_back(first);
                if (last != kLastRelease) release_starts.push_back(last + 1);
                break;
            }
            case Expr::Kind::Date: add_day(node.date()); break;
            default: break;
        }
    }

    std::sort(release_starts.begin(), release_starts.end());
    release_starts.erase(std::unique(release_starts.begin(), release_starts.end()), release_starts.end());
    std::sort(day_starts.begin(), day_starts.end());
    day_starts.erase(std::unique(day_starts.begin(), day_starts.end()), day_starts.end());

    std::vector<Channel> channels{Channel::stable(), Channel::beta(), Channel::dev()};
    for (Date d : day_starts) channels.push_back(Channel::nightly(d));

    std::vector<Version> versions;
    for (ReleaseKey k : release_starts) {
        if (k < key(minimum.minor, minimum.patch)) continue;
        for (Channel c : channels)
            versions.push_back(
                Version{static_cast<std::uint16_t>(k >> 16), static_cast<std::uint16_t>(k & 0xFFFF), c});
    }
    return versions;
}

}  // namespace

Constancy decide(const Expr& selector, Msrv minimum) {
    bool seen_true = false, seen_false = false;
    for (const Version& v : witness_versions(selector, minimum)) {
        (selector.eval(v) ? seen_true : seen_false) = true;
        if (seen_true && seen_false) return Constancy::Varies;
    }
    return seen_true ? Constancy::AlwaysTrue : Constancy::AlwaysFalse;
}

}  // namespace toolgate::cli
