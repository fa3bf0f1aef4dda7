#include "support/alloc.hpp"

// The C library's allocator, declared here: the core includes no system
// header.
extern "C" {
void* TOOLGATE_C_LIBRARY malloc(size_t bytes);
void* TOOLGATE_C_LIBRARY realloc(void* ptr, size_t bytes);
void TOOLGATE_C_LIBRARY free(void* ptr);
}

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

void* allocate_bytes(std::size_t bytes) {
    // malloc(0) may return null; the core never asks for 0, but a byte keeps
    // null meaning only "out of memory".
    void* fresh = injected_failure() ? nullptr : ::malloc(bytes == 0 ? 1 : bytes);
    return fresh != nullptr ? fresh : refuse();
}

void* reallocate_bytes(void* ptr, std::size_t bytes) {
    void* fresh = injected_failure() ? nullptr : ::realloc(ptr, bytes == 0 ? 1 : bytes);
    return fresh != nullptr ? fresh : refuse();
}

void* refuse() {
    out_of_memory = true;
    return nullptr;
}

void release_nonnull(void* ptr) {
    ::free(ptr);
}

FailureScope::FailureScope() : saved_(out_of_memory) {
    out_of_memory = false;
}

FailureScope::~FailureScope() {
    out_of_memory = out_of_memory || saved_;
}

bool FailureScope::failed() const {
    return out_of_memory;
}

}  // namespace alloc
}  // namespace toolgate
