// Random selectors whose releases and dates lie in a small window, and every
// compiler in and around that window: outside it no part of such a selector
// can change its value, so the window's edges (and release 1.0.0) stand for
// everything beyond them. The exact decisions over every compiler are checked
// against evaluating all of these.
#ifndef TOOLGATE_TESTS_RANDOM_SELECTOR_HPP
#define TOOLGATE_TESTS_RANDOM_SELECTOR_HPP

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "version/date.hpp"
#include "version/version.hpp"

namespace toolgate::testing {

class RandomSelector {
public:
    explicit RandomSelector(unsigned seed) : rng_(seed) {}

    std::string make(int depth) {
        // Leaves, `not` and lists in equal shares while depth remains.
        int pick = depth == 0 ? pick_below(7) : pick_below(3) == 0 ? pick_below(7) : 7 + pick_below(3);
        switch (pick) {
            case 0: return "stable";
            case 1: return "beta";
            case 2: return "nightly";
            case 3: return "nightly(" + date() + ")";
            case 4: return "stable(" + release() + ")";
            case 5: return "since(" + (pick_below(2) ? release() : date()) + ")";
            case 6: return "before(" + (pick_below(2) ? release() : date()) + ")";
            case 7: return "not(" + make(depth - 1) + ")";
            default: {
                std::string list = pick == 8 ? "any(" : "all(";
                int n = pick_below(4);
                for (int i = 0; i < n; ++i) list += (i ? ", " : "") + make(depth - 1);
                return list + ")";
            }
        }
    }

private:
    int pick_below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    std::string release() {
        std::string r = "1." + std::to_string(30 + pick_below(4));
        return pick_below(2) ? r + "." + std::to_string(pick_below(3)) : r;
    }
    // Days at the turn of a month and a year, real or not (2024-11-31).
    std::string date() {
        static const char* const kDays[] = {"2024-11-30", "2024-11-31", "2024-12-31", "2025-01-01",
                                            "2025-01-02", "2025-02-28", "2025-02-29", "2025-03-01"};
        return kDays[pick_below(8)];
    }
    std::mt19937 rng_;
};

// In ascending order of release.
inline std::vector<Version> every_version_around_the_window() {
    std::vector<Channel> channels{Channel::stable(), Channel::beta(), Channel::dev()};
    std::vector<Date> days{{2000, 1, 1}, {2999, 12, 31}};
    for (Date d{2024, 11, 1}; d < Date{2025, 3, 31}; d = date::next_day(d)) days.push_back(d);
    for (Date d : days) channels.push_back(Channel::nightly(d));
    std::vector<Version> versions;
    for (Channel c : channels) versions.push_back(Version{0, 0, c});
    for (std::uint16_t minor = 29; minor <= 34; ++minor)
        for (std::uint16_t patch : {0, 1, 2, 3, 65535})
            for (Channel c : channels) versions.push_back(Version{minor, patch, c});
    return versions;
}

}  // namespace toolgate::testing

#endif
