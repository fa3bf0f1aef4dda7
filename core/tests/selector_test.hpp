// The fixture of the version and selector tests: a native host, and
// CARGO_PKG_NAME set to the test package so that the example date in
// messages is the fixed 2025-02-25 (restored after each test).
#ifndef TOOLGATE_TESTS_SELECTOR_TEST_HPP
#define TOOLGATE_TESTS_SELECTOR_TEST_HPP

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "diagnostics/result.hpp"
#include "native.hpp"
#include "tokens/iter.hpp"

namespace toolgate::testing {

inline std::string text(Str s) {
    return std::string(s.data(), s.size());
}

template <class T>
struct ArgumentOutcome {
    std::optional<T> value;
    std::string next;     // the token the reader left in the cursor, printed; "" at the end
    std::string message;  // on failure
    std::string covers;   // on failure: the source text the error spans
};

class SelectorTest : public ::testing::Test {
protected:
    SelectorTest() {
        const char* old = std::getenv("CARGO_PKG_NAME");
        if (old) saved_ = old;
        set_package("toolgate-tests");
    }
    ~SelectorTest() override {
        if (saved_)
            setenv("CARGO_PKG_NAME", saved_->c_str(), 1);
        else
            unsetenv("CARGO_PKG_NAME");
    }

    // Sets CARGO_PKG_NAME, or unsets it for nullptr.
    static void set_package(const char* name) {
        if (name)
            setenv("CARGO_PKG_NAME", name, 1);
        else
            unsetenv("CARGO_PKG_NAME");
    }

    // Runs a reader of a parenthesized argument (date::parse, release::parse,
    // bound::parse) on `(contents)` as the selector parser calls it: with the
    // group and a cursor over its contents.
    template <class T, class Reader>
    ArgumentOutcome<T> read(std::string_view contents, Reader reader) {
        ArgumentOutcome<T> out;
        {
            IterImpl outer(host.lex("(" + std::string(contents) + ")"));
            Group paren = outer.next().take().into_group();
            IterImpl inner(paren.stream());
            Result<T> result = reader(std::move(paren), inner);
            if (result.ok()) {
                out.value = result.take();
                const TokenTree* next = inner.peek();
                if (next) out.next = host.print(*next);
            } else {
                out.message = text(result.error().message());
                out.covers = host.span_text(result.error().begin(), result.error().end());
            }
        }
        EXPECT_EQ(host.live_handles(), 0u) << "reading (" << contents << ")";
        return out;
    }

    native::Host host;

private:
    std::optional<std::string> saved_;
};

}  // namespace toolgate::testing

#endif
