// An optional owned value.
#ifndef TOOLGATE_OPTION_HPP
#define TOOLGATE_OPTION_HPP

#include "support/base.hpp"

#include "support/check.hpp"
#include "support/move.hpp"

namespace toolgate {

// Builds the value in place inside the object, so T needs no default constructor and the Option
// itself takes no heap memory. The flag alone tells whether a T is alive in the storage: filling
// sets it, and reset() destroys the value and clears it. Moving from a full Option also resets the
// source, which is then empty rather than holding a moved-from value.
template <class T>
class Option {
public:
    Option() : has_(false) {}
    Option(T&& value) : has_(true) { new (&value_, Placement{}) T(toolgate::move(value)); }
    Option(Option&& other) noexcept : has_(other.has_) {
        if (has_) {
            new (&value_, Placement{}) T(toolgate::move(other.value_));
            other.reset();
        }
    }
    Option& operator=(Option&& other) noexcept {
        // Without this test, self-assignment would destroy the value before moving it.
        if (this != &other) {
            reset();
            if (other.has_) {
                new (&value_, Placement{}) T(toolgate::move(other.value_));
                has_ = true;
                other.reset();
            }
        }
        return *this;
    }
    Option(const Option&) = delete;
    Option& operator=(const Option&) = delete;
    ~Option() { reset(); }

    bool has_value() const { return has_; }
    explicit operator bool() const { return has_; }
    T& operator*() {
        TOOLGATE_ASSERT(has_, "dereferencing an empty Option");
        return value_;
    }
    const T& operator*() const {
        TOOLGATE_ASSERT(has_, "dereferencing an empty Option");
        return value_;
    }
    T* operator->() {
        TOOLGATE_ASSERT(has_, "dereferencing an empty Option");
        return &value_;
    }
    const T* operator->() const {
        TOOLGATE_ASSERT(has_, "dereferencing an empty Option");
        return &value_;
    }
    T* get() { return has_ ? &value_ : nullptr; }
    const T* get() const { return has_ ? &value_ : nullptr; }

    // Moves the value out, leaving the Option empty; it must hold a value.
    T take() {
        TOOLGATE_ASSERT(has_, "Option::take on an empty Option");
        T value(toolgate::move(value_));
        reset();
        return value;
    }
    // Holds `value` from now on, in place of any value held.
    void emplace(T&& value) {
        // `value` must not refer to the value held here, which is destroyed before `value` is
        // read.
        reset();
        new (&value_, Placement{}) T(toolgate::move(value));
        has_ = true;
    }
    void reset() {
        if (has_) {
            value_.~T();
            has_ = false;
        }
    }

private:
    bool has_;
    // A union member is not constructed or destroyed by itself, so the constructors and reset() do
    // both by hand.
    union {
        T value_;
    };
};

}  // namespace toolgate

#endif
