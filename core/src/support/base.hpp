// What the core's code would otherwise take from <cstddef>, <cstdint> and
// <new>, made without any header, so that the core compiles with no system
// header at all (a compiler with no INCLUDE, no SDK and no multilib headers
// can build it): size_t and the fixed-width integers under their std::
// names too, offsetof, and a placement new of the core's own.
#ifndef TOOLGATE_BASE_HPP
#define TOOLGATE_BASE_HPP

#include "toolgate/types.h"

// The names the standard headers declare in std, for the same types; a
// translation unit that includes those headers as well declares them again,
// which is allowed as they name the same types.
namespace std {
using ::int16_t;
using ::int32_t;
using ::int64_t;
using ::int8_t;
using ::size_t;
using ::uint16_t;
using ::uint32_t;
using ::uint64_t;
using ::uint8_t;
}  // namespace std

// The calling convention of the C library's functions, which the core
// declares itself: on 32-bit Windows a /Gz or /Gv in CXXFLAGS makes
// __stdcall or __vectorcall the default, and the C library's `malloc` would
// then be looked for as `_malloc@4`. Elsewhere there is one C convention.
#ifdef _MSC_VER
#define TOOLGATE_C_LIBRARY __cdecl
#else
#define TOOLGATE_C_LIBRARY
#endif

// As <stddef.h> defines it for GCC, Clang and MSVC alike.
#ifndef offsetof
#define offsetof(type, member) __builtin_offsetof(type, member)
#endif

namespace toolgate {
// The tag of the core's placement new: `new (where, Placement{}) T(...)`
// constructs a T in room the caller holds. The standard placement form is
// declared only by <new>, and a program may not declare that one itself.
struct Placement {};
}  // namespace toolgate

inline void* operator new(size_t, void* where, toolgate::Placement) noexcept {
    return where;
}
// The matching form, which only a constructor that throws would call (the
// core throws nothing); MSVC warns about a placement new without one.
inline void operator delete(void*, void*, toolgate::Placement) noexcept {}

#endif
