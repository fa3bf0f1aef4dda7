#include "selectors/msrv.hpp"

#include "support/base.hpp"

#include "support/env.hpp"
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

namespace {

// The text after the spaces and tabs at the start of `text`.
Str skip_blanks(Str text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return text.substr(i);
}

// The value of `line` when it is the key `msrv` (bare or quoted) set to a
// string; nothing otherwise.
Option<Str> msrv_value(Str line) {
    static constexpr Str keys[] = {Str("msrv"), Str("\"msrv\""), Str("'msrv'")};
    Str rest;
    for (Str key : keys) {
        if (line.starts_with(key)) rest = skip_blanks(line.substr(key.size()));
    }
    if (!rest.starts_with("=")) return Option<Str>();
    rest = skip_blanks(rest.substr(1));
    if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) return Option<Str>();
    for (std::size_t end = 1; end < rest.size(); ++end) {
        if (rest[end] == rest[0]) return Option<Str>(rest.substr(1, end - 1));
    }
    return Option<Str>();
}

bool is_separator(char c) {
#ifdef _WIN32
    if (c == '\\') return true;
#endif
    return c == '/';
}

// The length of the root that starts `dir`: `/`, on Windows also `C:\`.
std::size_t root_length(Str dir) {
#ifdef _WIN32
    if (dir.size() >= 3 && dir[1] == ':' && is_separator(dir[2])) return 3;
#endif
    return !dir.empty() && is_separator(dir[0]) ? 1 : 0;
}

// The directory above `dir`, as Rust's `PathBuf::pop` finds it (clippy walks
// up with it): nothing for a root or an empty path.
Option<Str> parent(Str dir) {
    std::size_t root = root_length(dir);
    std::size_t end = dir.size();
    while (end > root && is_separator(dir[end - 1])) --end;
    if (end == root) return Option<Str>();
    std::size_t cut = end;
    while (cut > root && !is_separator(dir[cut - 1])) --cut;
    while (cut > root && is_separator(dir[cut - 1])) --cut;
    return Option<Str>(dir.substr(0, cut));
}

// The text of the configuration file clippy reads, searched for from `dir`
// upwards; nothing where there is none.
Option<Text> find_config(Str dir) {
    static constexpr Str names[] = {Str(".clippy.toml"), Str("clippy.toml")};
    for (Option<Str> at = Option<Str>(Str(dir)); at; at = parent(*at)) {
        for (Str name : names) {
            Text path(*at);
            if (!at->empty() && !is_separator((*at)[at->size() - 1])) path.push('/');
            path.append(name).push('\0');
            if (Option<Text> text = env::file(path.str().data())) return text;
        }
    }
    return Option<Text>();
}

}  // namespace

Option<ReleaseNumber> configured_msrv(Str config) {
    while (!config.empty()) {
        std::size_t end = 0;
        while (end < config.size() && config[end] != '\n') ++end;
        Str line = skip_blanks(config.substr(0, end));
        config = config.substr(end + 1);
        // The keys after the first table header belong to that table.
        if (line.starts_with("[")) break;
        if (Option<Str> value = msrv_value(line)) return read_release_number(*value);
    }
    return Option<ReleaseNumber>();
}

ReleaseNumber clippy_minimum() {
    Option<Str> dir = env::var("CLIPPY_CONF_DIR");
    if (!dir) dir = env::var("CARGO_MANIFEST_DIR");
    if (Option<Text> config = find_config(dir ? *dir : Str("."))) {
        if (Option<ReleaseNumber> configured = configured_msrv(*config)) return *configured;
    }
    Option<Str> text = env::var("CARGO_PKG_RUST_VERSION");
    Option<ReleaseNumber> read;
    if (text) read = read_release_number(*text);
    return read ? *read : FIRST_RELEASE;
}

void display(ReleaseNumber release, Text& out) {
    out.append("1.").append_decimal(release.minor);
    if (release.patch != 0) out.push('.').append_decimal(release.patch);
}

}  // namespace msrv
}  // namespace toolgate
