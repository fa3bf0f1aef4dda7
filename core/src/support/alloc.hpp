// The core's one source of heap memory, over the C library's malloc family,
// so that the core needs no C++ runtime library.
//
// Running out of memory is not fatal and throws nothing: a failed allocation
// returns null and marks the invocation. The containers then drop the value
// they could not hold, code whose later steps depend on a stored value checks
// and fails with an Error, and the entry replaces the output of a marked
// invocation, complete or not, with the compile error "out of memory".
#ifndef TOOLGATE_ALLOC_HPP
#define TOOLGATE_ALLOC_HPP

#include "support/base.hpp"

namespace toolgate {
namespace alloc {

// Uninitialised room for `bytes` bytes, or null when memory ran out.
void* allocate_bytes(std::size_t bytes);
// `ptr` (from this helper, or null) resized to `bytes` bytes, its contents
// kept up to the smaller size; or null when memory ran out, `ptr` then
// unchanged and still owned by the caller.
void* reallocate_bytes(void* ptr, std::size_t bytes);
// Gives back `ptr` (from this helper, not null).
void release_nonnull(void* ptr);
// Gives back `ptr` (from this helper, or null: empty containers call nothing).
inline void release(void* ptr) {
    if (ptr != nullptr) release_nonnull(ptr);
}
// Marks the invocation out of memory and returns null: for a request that
// does not even fit in size_t.
void* refuse();

// Uninitialised room for `count` values of type T, or null when memory ran
// out. (A template so that the overflow test folds to one comparison.)
template <class T>
T* allocate(std::size_t count) {
    void* room = count > ~std::size_t{0} / sizeof(T) ? refuse() : allocate_bytes(count * sizeof(T));
    return static_cast<T*>(room);
}

// Whether an allocation failed on this thread since the scope began: the
// entry holds one per invocation. Scopes nest; a failure marks the innermost.
class FailureScope {
public:
    FailureScope();
    ~FailureScope();
    FailureScope(const FailureScope&) = delete;
    FailureScope& operator=(const FailureScope&) = delete;

    bool failed() const;

private:
    bool saved_;
};

#ifdef TOOLGATE_FAULT_INJECTION
// Test and fuzz builds: when set, asked before each allocation; true makes
// that allocation fail as if the C library had no memory left.
extern bool (*fault_injector)();
#endif

}  // namespace alloc
}  // namespace toolgate

#endif
