// Broken preconditions of the core's value types abort with a message that
// names them (the CMake builds define TOOLGATE_ASSERTIONS).
#include <gtest/gtest.h>

#include <utility>

#include "diagnostics/error.hpp"
#include "diagnostics/result.hpp"
#include "native.hpp"
#include "support/option.hpp"
#include "support/vec.hpp"

namespace toolgate {
namespace {

// Every death test here uses this fixture, so a build without the assertions skips them all
// instead of failing for want of an abort.
class Precondition : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef TOOLGATE_ASSERTIONS
        // Returns from SetUp, and googletest then does not run the test body.
        GTEST_SKIP() << "built without TOOLGATE_ASSERTIONS";
#endif
        // In this style the child process starts the test binary afresh and runs up to the death
        // statement, rather than continuing from a bare fork.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

Result<int> failure(native::Host& host) {
    // `x` lexes to one identifier, so next() is not empty here; otherwise this dereference would
    // abort first, with a different message from the one expected.
    return Error::new_(host.lex("x").into_iter().next()->span(), "bad");
}

// Each block runs in a child process whose error output must match the message, so one abort does
// not stop the checks after it.
TEST_F(Precondition, EmptyOptionAndVec) {
    EXPECT_DEATH(
        {
            Option<int> none;
            static_cast<void>(*none);
        },
        "precondition failed: dereferencing an empty Option");
    EXPECT_DEATH(
        {
            Option<int> none;
            static_cast<void>(none.take());
        },
        "precondition failed: Option::take on an empty Option");
    EXPECT_DEATH(
        {
            Vec<int> empty;
            static_cast<void>(empty.pop());
        },
        "precondition failed: Vec::pop on an empty Vec");
    // Index 1 in a Vec of one element is the smallest index out of bounds.
    EXPECT_DEATH(
        {
            Vec<int> one;
            one.push(1);
            static_cast<void>(one[1]);
        },
        "precondition failed: Vec index out of bounds");
}

TEST_F(Precondition, WrongSideOfAResult) {
    EXPECT_DEATH(
        {
            native::Host host;
            Result<int> r = failure(host);
            static_cast<void>(r.take());
        },
        "precondition failed: the value of an error Result");
    EXPECT_DEATH(
        {
            Result<int> r(1);
            static_cast<void>(r.take_error());
        },
        "precondition failed: the error of an ok Result");
    // A default-constructed Result<void> is ok, so asking for its error is the broken
    // precondition.
    EXPECT_DEATH(
        {
            Result<void> r;
            static_cast<void>(r.error());
        },
        "precondition failed: the error of an ok Result");
}

TEST_F(Precondition, TokenOfAnotherKind) {
    EXPECT_DEATH(
        {
            native::Host host;
            Option<TokenTree> ident = host.lex("x").into_iter().next();
            static_cast<void>(std::move(*ident).into_group());
        },
        "precondition failed: TokenTree::into_group of a tree that is no group");
    EXPECT_DEATH(
        {
            native::Host host;
            Option<TokenTree> group = host.lex("(x)").into_iter().next();
            static_cast<void>(std::move(*group).into_literal());
        },
        "precondition failed: TokenTree::into_literal of a tree that is no literal");
}

// No native::Host is declared here, on purpose: with one alive, Span::call_site() succeeds, as the
// other tests rely on.
TEST_F(Precondition, HostOperationOutsideAnInvocation) {
    EXPECT_DEATH(static_cast<void>(Span::call_site()), "precondition failed: a host operation outside any HostScope");
}

}  // namespace
}  // namespace toolgate
