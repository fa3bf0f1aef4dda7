// Preconditions that are loud in the test, fuzz and sanitizer builds.
//
// TOOLGATE_ASSERT(cond, "message") states what a caller must ensure (an
// Option holds a value, a token is of the kind asked for). With
// TOOLGATE_ASSERTIONS defined (the CMake builds define it) a broken one prints
// "toolgate: precondition failed: message" with the place and aborts; without
// it (the crate's own build) the condition is not evaluated at all.
#ifndef TOOLGATE_CHECK_HPP
#define TOOLGATE_CHECK_HPP

namespace toolgate {
[[noreturn]] void precondition_failed(const char* file, int line, const char* message);
}  // namespace toolgate

#ifdef TOOLGATE_ASSERTIONS
#define TOOLGATE_ASSERT(cond, message) \
    ((cond) ? static_cast<void>(0) : ::toolgate::precondition_failed(__FILE__, __LINE__, message))
#else
#define TOOLGATE_ASSERT(cond, message) static_cast<void>(0)
#endif

#endif
