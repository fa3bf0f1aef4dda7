#include "version/version.hpp"

namespace toolgate {

#ifdef TOOLGATE_RUSTC_VERSION_FILE
namespace {
// The build writes the output of `rustc -vV` for the compiler it targets as
// one string literal into this file.
constexpr version::ReadResult BUILT_FOR = version::read_rustc(
#include "toolgate_rustc_version.inc"
);
static_assert(BUILT_FOR.ok, "toolgate_rustc_version.inc does not hold a compiler version text");
}  // namespace

constexpr Version TOOLGATE = BUILT_FOR.version;
#else
constexpr Version TOOLGATE{95, 0, Channel::stable()};
#endif

}  // namespace toolgate
