// `cfg!`: a selector as the identifier `true` or `false`.
#include <gtest/gtest.h>

#include "macro_support.hpp"
#include "selectors/expr.hpp"

namespace toolgate {
namespace {

using testing::Diagnostic;
using testing::diagnostic;
using testing::run;

TEST(CfgMacro, AnswersWithAnIdentifierOnTheCallSite) {
    struct Case {
        const char* input;
        const char* answer;
    };
    // The answers fit a stable compiler at 1.34 or later. With no operands, any() is false because
    // nothing holds, and all() is true because nothing fails.
    const Case cases[] = {
        {"stable", "true"},        {"since(1.34)", "true"},       {"nightly", "false"},     {"beta", "false"},
        {"before(1.34)", "false"}, {"any(stable, beta)", "true"}, {"not(stable)", "false"}, {"any()", "false"},
        {"all()", "true"},         {"not(any())", "true"},        {"«stable»", "true"},
    };
    for (const Case& c : cases) {
        native::Host host;
        StreamIter trees = run(host, "cfg", c.input, "").into_iter();
        Option<TokenTree> answer = trees.next();
        // Stops the test on a missing or different token, since the checks below dereference the
        // identifier.
        ASSERT_TRUE(answer && answer->ident()) << c.input;
        EXPECT_EQ(testing::to_string(answer->ident()->text()), c.answer) << c.input;
        EXPECT_TRUE(host.is_call_site(answer->span())) << c.input;
        // The answer must be the only token, or it could not stand as a single expression.
        EXPECT_FALSE(trees.next()) << c.input;
    }
}

TEST(CfgMacro, ErrorsReplaceTheAnswer) {
    struct Case {
        const char* input;
        Diagnostic expected;
    };
    // Taken from the parser's own keyword list, so the expected message follows that list when it
    // changes.
    const std::string keywords = testing::to_string(expr::KEYWORD_LIST.str());
    // In "stable, beta" the first selector is complete, so the error falls on the comma after it;
    // in "any(,stable)" a selector was due where the comma stands, hence the keyword message.
    const Case cases[] = {
        {"", {keywords, "<call_site>"}},
        {"stable, beta", {"unexpected token", ","}},
        {"any(,stable)", {keywords, ","}},
        {"beta(1.0)", {"unexpected token", "(1.0)"}},
        // Tokens of two invisible groups side by side are two tokens, even
        // where their text would run together as `1.342.2`.
        {"since(«1.34»«2.2»)", {"unexpected token", "2.2"}},
    };
    for (const Case& c : cases) {
        native::Host host;
        TokenStream out = run(host, "cfg", c.input, "");
        EXPECT_EQ(diagnostic(host, out), c.expected) << c.input << " gave " << host.print(out);
    }
}

}  // namespace
}  // namespace toolgate
