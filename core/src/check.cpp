/*
 * Prints a failed precondition with its file and line to stderr, then aborts.
 */
#include "check.hpp"

#include <cstdio>
#include <cstdlib>

namespace toolgate {

void precondition_failed(const char* file, int line, const char* message) {
    std::fprintf(stderr, "%s:%d: toolgate: precondition failed: %s\n", file, line, message);
    std::abort();
}

}  // namespace toolgate
