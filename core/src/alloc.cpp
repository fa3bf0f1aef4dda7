#include "alloc.hpp"

#include <cstdint>
#include <cstdlib>

namespace toolgate {
namespace alloc {

#ifdef TOOLGATE_FAULT_INJECTION
bool (*fault_injector)() = nullptr;
#endif

namespace {

// Set by a failed allocation, read and reset by the innermost FailureScope.
thread_local bool out_of_memory = false;

bool injected_failure() {
#ifdef TOOLGATE_FAULT_INJECTION
    return fault_injector != nullptr && fault_injector();
#else
    return false;
#endif
}

}  // namespace

void* allocate(std::size_t count, std::size_t size) { return reallocate(nullptr, count, size); }

void* reallocate(void* ptr, std::size_t count, std::size_t size) {
    void* fresh = nullptr;
    if ((size == 0 || count <= SIZE_MAX / size) && !injected_failure()) {
        // realloc of 0 bytes may free and return null; the core never asks
        // for 0, but a byte keeps null meaning only "out of memory".
        std::size_t bytes = count * size;
        fresh = std::realloc(ptr, bytes == 0 ? 1 : bytes);
    }
    if (fresh == nullptr) out_of_memory = true;
    return fresh;
}

void release(void* ptr) { std::free(ptr); }

FailureScope::FailureScope() : saved_(out_of_memory) { out_of_memory = false; }

FailureScope::~FailureScope() { out_of_memory = out_of_memory || saved_; }

bool FailureScope::failed() const { return out_of_memory; }

}  // namespace alloc
}  // namespace toolgate
