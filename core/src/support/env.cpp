#include "support/env.hpp"

#include "support/move.hpp"

// Declared here: the core includes no system header. The files are the C
// library's streams, used only through pointers.
extern "C" {
struct FILE;
char* TOOLGATE_C_LIBRARY getenv(const char* name);
size_t TOOLGATE_C_LIBRARY strlen(const char* text);
FILE* TOOLGATE_C_LIBRARY fopen(const char* path, const char* mode);
size_t TOOLGATE_C_LIBRARY fread(void* buffer, size_t size, size_t count, FILE* stream);
int TOOLGATE_C_LIBRARY ferror(FILE* stream);
int TOOLGATE_C_LIBRARY fclose(FILE* stream);
}

namespace toolgate {
namespace env {

Option<Str> var(const char* name) {
    const char* value = ::getenv(name);
    if (value == nullptr) return Option<Str>();
    return Option<Str>(Str(value, ::strlen(value)));
}

Option<Text> file(const char* path) {
    FILE* stream = ::fopen(path, "rb");
    if (stream == nullptr) return Option<Text>();
    Text text;
    char buffer[4096];
    for (std::size_t got = sizeof buffer; got == sizeof buffer;) {
        got = ::fread(buffer, 1, sizeof buffer, stream);
        text.append(Str(buffer, got));
    }
    bool failed = ::ferror(stream) != 0;
    ::fclose(stream);
    if (failed) return Option<Text>();
    return Option<Text>(toolgate::move(text));
}

}  // namespace env
}  // namespace toolgate
