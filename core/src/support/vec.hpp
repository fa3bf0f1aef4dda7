// A growable array of move-only values, small enough to keep compile times low.
#ifndef TOOLGATE_VEC_HPP
#define TOOLGATE_VEC_HPP

#include "support/base.hpp"

#include "support/alloc.hpp"
#include "support/check.hpp"
#include "support/move.hpp"

namespace toolgate {

template <class T>
class Vec {
public:
    Vec() = default;
    Vec(Vec&& other) noexcept : ptr_(other.ptr_), len_(other.len_), cap_(other.cap_) {
        other.ptr_ = nullptr;
        other.len_ = other.cap_ = 0;
    }
    Vec& operator=(Vec&& other) noexcept {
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
    T& operator[](std::size_t i) {
        TOOLGATE_ASSERT(i < len_, "Vec index out of bounds");
        return ptr_[i];
    }
    const T& operator[](std::size_t i) const {
        TOOLGATE_ASSERT(i < len_, "Vec index out of bounds");
        return ptr_[i];
    }
    T& back() {
        TOOLGATE_ASSERT(len_ != 0, "Vec::back on an empty Vec");
        return ptr_[len_ - 1];
    }
    T* begin() { return ptr_; }
    T* end() { return ptr_ + len_; }
    const T* begin() const { return ptr_; }
    const T* end() const { return ptr_ + len_; }

    // Appends `value`; false when memory ran out, `value` then left to the
    // caller (to be dropped) and the invocation marked out of memory.
    bool push(T&& value) {
        if (len_ == cap_ && !grow(len_ + 1)) return false;
        new (ptr_ + len_, Placement{}) T(toolgate::move(value));
        ++len_;
        return true;
    }
    // Appends a copy of each of `values[0, count)`; false when memory ran
    // out, the Vec then unchanged and the invocation marked out of memory.
    bool append(const T* values, std::size_t count) {
        // A sum past size_t asks for more than memory, and fails.
        if (count > cap_ - len_ && !grow(count > ~std::size_t{0} - len_ ? ~std::size_t{0} : len_ + count)) return false;
        for (std::size_t i = 0; i < count; ++i) new (ptr_ + len_ + i, Placement{}) T(values[i]);
        len_ += count;
        return true;
    }
    // Removes and returns the last element; the Vec must not be empty.
    T pop() {
        TOOLGATE_ASSERT(len_ != 0, "Vec::pop on an empty Vec");
        T value(toolgate::move(ptr_[len_ - 1]));
        ptr_[--len_].~T();
        return value;
    }
    void pop_discard() {
        TOOLGATE_ASSERT(len_ != 0, "Vec::pop_discard on an empty Vec");
        ptr_[--len_].~T();
    }

private:
    // Room for at least `want` values: 8 first, which most of the core's
    // vectors never outgrow, then doubling, or exactly `want` where doubling
    // is not enough. A doubling past size_t asks for more than memory, and
    // fails.
    bool grow(std::size_t want) {
        std::size_t cap = cap_ == 0 ? 8 : cap_ > ~std::size_t{0} / 2 ? ~std::size_t{0} : cap_ * 2;
        if (cap < want) cap = want;
        T* fresh = alloc::allocate<T>(cap);
        if (fresh == nullptr) return false;
        for (std::size_t i = 0; i < len_; ++i) {
            new (fresh + i, Placement{}) T(toolgate::move(ptr_[i]));
            ptr_[i].~T();
        }
        alloc::release(ptr_);
        ptr_ = fresh;
        cap_ = cap;
        return true;
    }
    void destroy() {
        while (len_ != 0) ptr_[--len_].~T();
        alloc::release(ptr_);
        ptr_ = nullptr;
        cap_ = 0;
    }

    T* ptr_ = nullptr;
    std::size_t len_ = 0;
    std::size_t cap_ = 0;
};

}  // namespace toolgate

#endif
