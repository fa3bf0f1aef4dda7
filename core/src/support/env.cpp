#include "support/env.hpp"

// Declared here: the core includes no system header.
extern "C" {
char* TOOLGATE_C_LIBRARY getenv(const char* name);
size_t TOOLGATE_C_LIBRARY strlen(const char* text);
}

namespace toolgate {
namespace env {

Option<Str> var(const char* name) {
    const char* value = ::getenv(name);
    if (value == nullptr) return Option<Str>();
    return Option<Str>(Str(value, ::strlen(value)));
}

}  // namespace env
}  // namespace toolgate
