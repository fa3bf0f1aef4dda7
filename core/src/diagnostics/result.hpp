// Either a value or an Error: how every fallible operation of the core returns.
#ifndef TOOLGATE_RESULT_HPP
#define TOOLGATE_RESULT_HPP

#include "support/base.hpp"

#include "diagnostics/error.hpp"
#include "support/check.hpp"
#include "support/move.hpp"

namespace toolgate {

template <class T>
class [[nodiscard]] Result {
public:
    Result(T&& value) : ok_(true) { new (&value_, Placement{}) T(toolgate::move(value)); }
    Result(Error&& error) : ok_(false) { new (&error_, Placement{}) Error(toolgate::move(error)); }
    Result(Result&& other) noexcept : ok_(other.ok_) {
        if (ok_)
            new (&value_, Placement{}) T(toolgate::move(other.value_));
        else
            new (&error_, Placement{}) Error(toolgate::move(other.error_));
    }
    Result& operator=(Result&&) = delete;
    Result(const Result&) = delete;
    ~Result() {
        if (ok_)
            value_.~T();
        else
            error_.~Error();
    }

    bool ok() const { return ok_; }
    T& value() {
        TOOLGATE_ASSERT(ok_, "the value of an error Result");
        return value_;
    }
    const T& value() const {
        TOOLGATE_ASSERT(ok_, "the value of an error Result");
        return value_;
    }
    const Error& error() const {
        TOOLGATE_ASSERT(!ok_, "the error of an ok Result");
        return error_;
    }
    T take() {
        TOOLGATE_ASSERT(ok_, "the value of an error Result");
        return toolgate::move(value_);
    }
    Error take_error() {
        TOOLGATE_ASSERT(!ok_, "the error of an ok Result");
        return toolgate::move(error_);
    }

private:
    bool ok_;
    union {
        T value_;
        Error error_;
    };
};

// Success carries nothing. What only a failure runs is compiled once, in
// error.cpp.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error&& error);
    bool ok() const { return !error_.has_value(); }
    const Error& error() const {
        TOOLGATE_ASSERT(!ok(), "the error of an ok Result");
        return *error_;
    }
    Error take_error();

private:
    Option<Error> error_;
};

}  // namespace toolgate

#define TG_CONCAT_(a, b) a##b
#define TG_CONCAT(a, b) TG_CONCAT_(a, b)

// `TG_TRY(auto x, f());` declares x from a successful result, or returns the
// error. The result's name is unique in the unit (__COUNTER__, which GCC,
// Clang and MSVC all have), so that two on one line, as a macro expands
// them, do not collide.
#define TG_TRY(decl, expr) TG_TRY_NAMED(decl, expr, TG_CONCAT(tg_result_, __COUNTER__))
#define TG_TRY_NAMED(decl, expr, result)          \
    auto result = (expr);                         \
    if (!result.ok()) return result.take_error(); \
    decl = result.take()

// `TG_CHECK(f());` returns the error of a failed Result<void> (or any Result).
#define TG_CHECK(expr)                                          \
    do {                                                        \
        auto tg_checked_ = (expr);                              \
        if (!tg_checked_.ok()) return tg_checked_.take_error(); \
    } while (0)

#endif
