// The compiler version record every selector is decided against, and the
// compiler this library was built for. The reader of the version text the
// compiler prints is in version.hpp, which only the build's version source
// and the tools need.
#ifndef TOOLGATE_COMPILER_HPP
#define TOOLGATE_COMPILER_HPP

#include "support/base.hpp"

#include "version/date.hpp"

namespace toolgate {

class Channel {
public:
    enum class Kind : std::uint8_t { Stable, Beta, Nightly, Dev };

    static constexpr Channel stable() { return Channel(Kind::Stable, Date{0, 0, 0}); }
    static constexpr Channel beta() { return Channel(Kind::Beta, Date{0, 0, 0}); }
    static constexpr Channel nightly(Date date) { return Channel(Kind::Nightly, date); }
    static constexpr Channel dev() { return Channel(Kind::Dev, Date{0, 0, 0}); }

    constexpr Kind kind() const { return kind_; }
    // The build date; meaningful only for Nightly.
    constexpr Date date() const { return date_; }

    friend constexpr bool operator==(Channel a, Channel b) {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::Nightly || a.date_ == b.date_);
    }
    friend constexpr bool operator!=(Channel a, Channel b) { return !(a == b); }

private:
    constexpr Channel(Kind kind, Date date) : kind_(kind), date_(date) {}
    Kind kind_;
    Date date_;
};

struct Version {
    std::uint16_t minor;
    std::uint16_t patch;
    Channel channel;
};

// The compiler this library was built for: read from the compiler's version
// text when the build provides it, else release 1.95.0 stable.
extern const Version TOOLGATE;

}  // namespace toolgate

#endif
