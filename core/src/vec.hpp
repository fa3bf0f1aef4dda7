// A growable array of move-only values, small enough to keep compile times low.
#ifndef TOOLGATE_VEC_HPP
#define TOOLGATE_VEC_HPP

#include <cstddef>
#include <new>
#include <utility>

namespace toolgate {

// Owns raw storage in which only the first `len_` slots hold constructed elements; those up to
// `cap_` are uninitialized, hence the placement new and explicit destructor calls. Growing moves
// the elements, so pointers, references and iterators do not survive it.
template <class T>
class Vec {
public:
    Vec() = default;
    Vec(Vec&& other) noexcept : ptr_(other.ptr_), len_(other.len_), cap_(other.cap_) {
        // Leaves the source empty, so its destructor does not free the storage taken over here.
        other.ptr_ = nullptr;
        other.len_ = other.cap_ = 0;
    }
    Vec& operator=(Vec&& other) noexcept {
        // Without this test a self-move would destroy the very elements it is about to keep.
        if (this != &other) {
            destroy();
            ptr_ = other.ptr_;
            len_ = other.len_;
            cap_ = other.cap_;
            other.ptr_ = nullptr;
            other.len_ = other.cap_ = 0;
        }
        return *this;
    }
    Vec(const Vec&) = delete;
    Vec& operator=(const Vec&) = delete;
    ~Vec() { destroy(); }

    std::size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    T& operator[](std::size_t i) { return ptr_[i]; }
    const T& operator[](std::size_t i) const { return ptr_[i]; }
    // The Vec must not be empty: `len_ - 1` would wrap around.
    T& back() { return ptr_[len_ - 1]; }
    T* begin() { return ptr_; }
    T* end() { return ptr_ + len_; }
    const T* begin() const { return ptr_; }
    const T* end() const { return ptr_ + len_; }

    void push(T&& value) {
        if (len_ == cap_) grow();
        new (ptr_ + len_) T(std::move(value));
        ++len_;
    }
    // Removes and returns the last element; the Vec must not be empty.
    T pop() {
        T value(std::move(ptr_[len_ - 1]));
        ptr_[--len_].~T();
        return value;
    }
    void pop_discard() { ptr_[--len_].~T(); }

private:
    void grow() {
        // Capacity runs 4, 8, 16: the fifth push moves four elements into eight slots.
        std::size_t cap = cap_ == 0 ? 4 : cap_ * 2;
        T* fresh = static_cast<T*>(::operator new(cap * sizeof(T)));
        for (std::size_t i = 0; i < len_; ++i) {
            new (fresh + i) T(std::move(ptr_[i]));
            ptr_[i].~T();
        }
        ::operator delete(ptr_);
        ptr_ = fresh;
        cap_ = cap;
    }
    // Destroys from last to first and resets every field, leaving an empty Vec that can be filled
    // again.
    void destroy() {
        while (len_ != 0) ptr_[--len_].~T();
        ::operator delete(ptr_);
        ptr_ = nullptr;
        cap_ = 0;
    }

    T* ptr_ = nullptr;
    std::size_t len_ = 0;
    std::size_t cap_ = 0;
};

}  // namespace toolgate

#endif
