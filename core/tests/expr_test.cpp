/*
 * Source text is lexed by a native host, read by `expr::parse`, and turned into one string: the
 * tree in canonical form, or a message with the text it covers. Most parser tests compare that
 * string with a table. The evaluation tests instead keep the parsed tree and ask it for answers on
 * fixed versions, in places counting the nodes visited. One test goes beyond the parser and runs
 * the whole macro table on bad input to compare the messages. Handle counts are taken once
 * cursors, results and errors are gone, so tokens kept alive elsewhere on the same host would
 * upset them.
 */
#include "selectors/expr.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "macro_support.hpp"
#include "selector_test.hpp"
#include "tokens/token.hpp"

namespace toolgate {
namespace {

using testing::text;

// Months and days come out with two digits, so `2025-1-1` in a source is compared as `2025-01-01`.
std::string shown(Date date) {
    Text out;
    display(date, out);
    return text(out);
}

// A patch is shown when one was written, even zero: `1.34` and `1.34.0` stay different strings, so
// a parser that confused them would fail the comparison.
std::string shown(Release release) {
    std::string out = "1." + std::to_string(release.minor);
    if (release.has_patch) out += "." + std::to_string(release.patch);
    return out;
}

std::string shown(const Bound& bound) {
    return bound.kind() == Bound::Kind::Stable ? shown(bound.release()) : shown(bound.date());
}

// The selector in its canonical source form; also checks the parent links.
std::string render(const Expr& expr, std::size_t index = 0) {
    // Nodes lie in source order, each parent before its children, and `end` is the index just past
    // a node's subtree. In `any(stable, not(beta))` the root has end 4, `stable` is 1 with end 2,
    // and `not` is 2 with end 4. The loop therefore visits 1, then 2, and stops at 4, leaving node
    // 3 to the call for `not`.
    const Expr::Node& node = expr.node(index);
    std::string children;
    for (std::size_t child = index + 1; child < node.end; child = expr.node(child).end) {
        EXPECT_EQ(expr.node(child).parent, index);
        if (!children.empty()) children += ", ";
        // This recurses once per level, so it suits small trees; the deep-nest tests look at nodes
        // and answers or expect an error, and do not come here.
        children += render(expr, child);
    }
    switch (node.kind) {
        case Expr::Kind::Stable: return "stable";
        case Expr::Kind::Beta: return "beta";
        case Expr::Kind::Nightly: return "nightly";
        case Expr::Kind::Date: return "nightly(" + shown(node.date()) + ")";
        case Expr::Kind::Since: return "since(" + shown(node.bound()) + ")";
        case Expr::Kind::Before: return "before(" + shown(node.bound()) + ")";
        case Expr::Kind::Release: return "stable(" + shown(node.release()) + ")";
        case Expr::Kind::Not: return "not(" + children + ")";
        case Expr::Kind::Any: return "any(" + children + ")";
        case Expr::Kind::All: return "all(" + children + ")";
    }
    // Reached if the kind is none of those above. No expected tree contains `?`, so the comparison
    // fails.
    return "?";
}

// `parse` serves tests that compare strings and accepts failure as an outcome; `parsed` serves
// tests that need the tree itself and records a failure if there is none. Both lex with the
// fixture's `host`.
class ExprTest : public testing::SelectorTest {
protected:
    // Parses one selector and requires the end of input, as `cfg!` does:
    // the canonical form, or "message @ covered text".
    std::string parse(const std::string& source) {
        std::string out;
        {
            // The inner braces end the cursor, the result and any error before the handles are
            // counted below. `out` stands outside them because it must outlive all three.
            IterImpl cursor(host.lex(source));
            Result<Expr> expr = expr::parse(cursor);
            if (!expr.ok()) {
                out = describe(expr.error());
            } else {
                // `expr::parse` stops after one selector and does not mind what follows. For
                // `stable beta` it succeeds, and this check is what gives `unexpected token @
                // beta`.
                Result<void> end = token::parse_end(cursor);
                out = end.ok() ? render(expr.value()) : describe(end.error());
            }
        }
        // Holds after errors as well as after success, so every faulty case in the tables also
        // checks that an abandoned parse lets go of its tokens.
        EXPECT_EQ(host.live_handles(), 0u) << source;
        return out;
    }

    // Tokens after the selector are not checked here, unlike in `parse`.
    Expr parsed(const std::string& source) {
        IterImpl cursor(host.lex(source));
        Result<Expr> expr = expr::parse(cursor);
        if (expr.ok()) return expr.take();
        ADD_FAILURE() << source << ": " << text(expr.error().message());
        return parsed("stable");  // the failure is recorded; any tree lets the test go on
    }

    // The covered text runs from the error's first span to its last, so it can be several tokens,
    // as in `2.0, x`, or `<call_site>` when there was no token to point at.
    std::string describe(const Error& error) {
        return text(error.message()) + " @ " + host.span_text(error.begin(), error.end());
    }
};

// The canonical form drops trailing commas and invisible groups and pads dates, but keeps the
// order of children and empty lists, so `any()` must not vanish or turn into something else.
TEST_F(ExprTest, ParsesEveryFormInSourceOrder) {
    struct Case {
        const char* source;
        const char* tree;
    } cases[] = {
        {"stable", "stable"},
        {"stable(1.34)", "stable(1.34)"},
        {"stable(1.34.2,)", "stable(1.34.2)"},
        {"beta", "beta"},
        {"nightly", "nightly"},
        {"nightly(2025-1-1,)", "nightly(2025-01-01)"},
        {"since(1.34,)", "since(1.34)"},
        {"since(2025-01-01)", "since(2025-01-01)"},
        {"before(1.34.0)", "before(1.34.0)"},
        {"not(stable,)", "not(stable)"},
        {"any()", "any()"},
        {"all()", "all()"},
        {"any(stable,)", "any(stable)"},
        {"all(since(1.31), before(1.34))", "all(since(1.31), before(1.34))"},
        {"any(stable, not(any(beta, nightly(2025-01-01))))", "any(stable, not(any(beta, nightly(2025-01-01))))"},
        {"all(not(any()), any(all(), beta), stable)", "all(not(any()), any(all(), beta), stable)"},
        // Tokens inside invisible groups read as if they stood inline.
        {"«any(stable, beta)»", "any(stable, beta)"},
        {"«since»«(1.34)»", "since(1.34)"},
        {"any(«stable, beta»,)", "any(stable, beta)"},
        {"since(«1.34»«.2»)", "since(1.34.2)"},
        {"nightly(«2025»-«01-01»)", "nightly(2025-01-01)"},
        {"not(«stable» «,»)", "not(stable)"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.source), c.tree) << c.source;
}

// Every row of the keyword table, an alias too, reads as the forms of its
// kind: what follows the word is read as after the canonical keyword.
TEST_F(ExprTest, EveryKeywordReadsAsTheFormsOfItsKind) {
    // `Date` and `Release` have no rows of their own: they are the kinds that `nightly(...)` and
    // `stable(...)` become, and no keyword starts them alone.
    struct Form {
        Expr::Kind kind;
        const char* after;      // the tokens after the keyword
        const char* canonical;  // the tree, written with the canonical keyword
    } forms[] = {
        {Expr::Kind::Stable, "", "stable"},
        {Expr::Kind::Stable, "(1.34.2)", "stable(1.34.2)"},
        {Expr::Kind::Beta, "", "beta"},
        {Expr::Kind::Nightly, "", "nightly"},
        {Expr::Kind::Nightly, "(2025-1-1)", "nightly(2025-01-01)"},
        {Expr::Kind::Since, "(1.34)", "since(1.34)"},
        {Expr::Kind::Since, "(2025-01-01)", "since(2025-01-01)"},
        {Expr::Kind::Before, "(1.34)", "before(1.34)"},
        {Expr::Kind::Before, "(2025-01-01)", "before(2025-01-01)"},
        {Expr::Kind::Not, "(beta)", "not(beta)"},
        {Expr::Kind::Any, "(beta, stable)", "any(beta, stable)"},
        {Expr::Kind::All, "()", "all()"},
    };
    for (const expr::Keyword& keyword : expr::KEYWORDS) {
        // Counts the forms tried for this keyword. Without the check after the loop, a keyword of
        // a kind missing from `forms` would pass with nothing tested.
        std::size_t read = 0;
        for (const Form& form : forms) {
            if (form.kind != keyword.kind) continue;
            // The left side uses the keyword as the table spells it and the right side the
            // canonical one, so an alias has to give the same tree as the word it stands for.
            EXPECT_EQ(parse(text(keyword.text) + form.after), form.canonical) << text(keyword.text) << form.after;
            ++read;
        }
        EXPECT_GT(read, 0u) << "no form of the kind of `" << text(keyword.text) << "` is tried";
    }
}

// The place depends on what is wrong. A missing group is reported at the keyword, an empty `not()`
// at the call site, and an empty `since()` at its parentheses. A leftover token is `unexpected
// token` at the top level or inside `not`, but `expected `,`` inside `any` and `all`, where
// another child could follow.
TEST_F(ExprTest, ReportsTheFirstFaultAtItsToken) {
    // Taken from the parser's own constant, so a new keyword does not require editing the cases
    // below.
    const std::string keywords = text(expr::KEYWORD_LIST.str());
    struct Case {
        const char* source;
        std::string error;
    } cases[] = {
        {"", keywords + " @ <call_site>"},
        {"«»", keywords + " @ <call_site>"},
        {"not()", keywords + " @ <call_site>"},
        {"any(stable, not())", keywords + " @ <call_site>"},
        {"Stable", keywords + " @ Stable"},
        {"r#stable", keywords + " @ r#stable"},
        {"1.34", keywords + " @ 1.34"},
        {"(stable)", keywords + " @ (stable)"},
        {"any(,stable)", keywords + " @ ,"},
        {"any(stable,,beta)", keywords + " @ ,"},
        {"all(stable, inline)", keywords + " @ inline"},
        // `beta` takes no group, `stable` only a parenthesized one.
        {"beta(1.0)", "unexpected token @ (1.0)"},
        {"any(beta(1.0))", "expected `,` @ (1.0)"},
        {"stable[1.34]", "unexpected token @ [1.34]"},
        {"stable beta", "unexpected token @ beta"},
        {"since[1.34]", "expected `(` @ [1.34]"},
        {"any{stable}", "expected `(` @ {stable}"},
        {"since", "expected `(` after `since` @ since"},
        {"before", "expected `(` after `before` @ before"},
        {"not", "expected `(` after `not` @ not"},
        {"any", "expected `(` after `any` @ any"},
        {"all", "expected `(` after `all` @ all"},
        {"any(since)", "expected `(` after `since` @ since"},
        {"since(1.34,,)", "unexpected token @ ,"},
        {"since(1.34 x)", "unexpected token @ x"},
        {"before(2025-01-01 x)", "unexpected token @ x"},
        {"stable(1.34 x)", "unexpected token @ x"},
        {"nightly(2025-01-01,,)", "unexpected token @ ,"},
        {"not(stable, beta)", "unexpected token @ beta"},
        {"not(stable beta)", "unexpected token @ beta"},
        {"any(stable beta)", "expected `,` @ beta"},
        {"since(1.34) extra", "unexpected token @ extra"},
        // Argument readers report over the contents of the parentheses.
        {"stable()", "expected rustc release number, like 1.31 @ ()"},
        {"stable(2025-01-01)", "expected rustc release number, like 1.31 @ 2025-01-01"},
        {"nightly()", "expected nightly date, like 2025-02-25 @ ()"},
        {"nightly(1.34)", "expected nightly date, like 2025-02-25 @ 1.34"},
        {"since()", "expected rustc release number like 1.85, or nightly date like 2025-02-25 @ ()"},
        {"since(beta)", "expected rustc release number like 1.85, or nightly date like 2025-02-25 @ beta"},
        {"before(1)", "expected nightly date, like 2025-02-25 @ 1"},
        {"any(stable, not(all(beta, since(2.0, x))))", "expected rustc release number, like 1.31 @ 2.0, x"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.source), c.error) << c.source;
}

// The words of `message` written in backticks, in order.
std::vector<std::string> backticked(const std::string& message) {
    std::vector<std::string> words;
    for (std::size_t open = message.find('`'); open != std::string::npos; open = message.find('`', open + 1)) {
        std::size_t close = message.find('`', open + 1);
        // A last backtick without a partner ends the search; the text after it is no word.
        if (close == std::string::npos) break;
        words.push_back(message.substr(open + 1, close - open - 1));
        // Step to the closing backtick, so that the loop goes on behind it. Otherwise it would
        // count as an opening one, and "expected `(` after `since`" would yield ` after ` as a
        // word between `(` and `since`.
        open = close;
    }
    return words;
}

// Every keyword of the parser's table starts a selector, and every message
// that lists keywords (names two or more) names each of them once: the
// messages are those every macro gives for inputs that start no selector.
TEST_F(ExprTest, EveryMessageThatListsKeywordsNamesEveryKeyword) {
    std::set<std::string> keywords;
    for (const expr::Keyword& keyword : expr::KEYWORDS) {
        keywords.insert(text(keyword.text));
        std::string outcome = parse(text(keyword.text));
        // An error is cut before ` @ ` to leave the bare message; a tree has no such mark and is
        // compared whole. A keyword such as `since` still fails alone, but with a message about
        // its missing `(`, which shows that the word itself was recognized.
        EXPECT_NE(outcome.substr(0, outcome.find(" @ ")), text(expr::KEYWORD_LIST.str())) << text(keyword.text);
    }
    const char* inputs[] = {"", "bogus", "1.34", "(stable)", "not()", "any(,)", "all(stable, bogus)", "bogus, inline"};
    std::set<std::string> lists;
    for (std::size_t index = 0; index < tg_macro_count; ++index) {
        std::string name(tg_macros[index].name.ptr, tg_macros[index].name.len);
        for (const char* input : inputs) {
            native::Host host;
            TokenStream out = testing::run(host, name, input, "fn f() {}");
            std::optional<testing::Diagnostic> error = testing::diagnostic(host, out);
            // Macros that accept an input, or answer it without an error, add nothing.
            if (!error) continue;
            std::vector<std::string> named = backticked(error->message);
            std::size_t listed = 0;
            for (const std::string& word : named) listed += keywords.count(word);
            // One keyword is not a list: "expected `(` after `since`" names `since` alone and must
            // not be held to naming them all.
            if (listed >= 2) lists.insert(error->message);
        }
    }
    // With no list collected, the loop below would pass without checking anything.
    ASSERT_FALSE(lists.empty());
    for (const std::string& message : lists) {
        std::vector<std::string> named = backticked(message);
        // The sets differ if a keyword is missing or a foreign word is quoted. A set folds
        // repeats, so the size comparison after it is what catches a keyword named twice.
        EXPECT_EQ(std::set<std::string>(named.begin(), named.end()), keywords) << message;
        EXPECT_EQ(named.size(), keywords.size()) << message;
    }
}

// `beta` takes no group, so the parser stops right after the word. The group must still be there
// for the caller, which decides whether it may follow.
TEST_F(ExprTest, LeavesTheTokenAfterTheSelectorInTheCursor) {
    IterImpl cursor(host.lex("beta(1.0), x"));
    Result<Expr> expr = expr::parse(cursor);
    ASSERT_TRUE(expr.ok());
    EXPECT_EQ(expr.value().kind(), Expr::Kind::Beta);
    const TokenTree* next = cursor.peek();
    ASSERT_TRUE(next);
    EXPECT_EQ(host.print(*next), "(1.0)");
}

// The fields are minor, patch and channel: `95, 3` is 1.95.3. The major version 1 is implied.
constexpr Version STABLE{95, 0, Channel::stable()};
constexpr Version STABLE_PATCH_3{95, 3, Channel::stable()};
constexpr Version BETA{95, 0, Channel::beta()};
constexpr Version NIGHTLY{86, 0, Channel::nightly({2025, 1, 1})};
constexpr Version DEV{95, 0, Channel::dev()};
// The order is tied to the answer strings below: letter i belongs to version i.
constexpr Version VERSIONS[] = {STABLE, STABLE_PATCH_3, BETA, NIGHTLY, DEV};

// A release bound compares numbers on every channel: `before(1.95.1)` is false on 1.95.3 alone. A
// date bound compares dates on the dated nightly; stable and beta count as before any date tried
// here, and dev as since it. `nightly(date)` needs the exact date, so dev never matches it, and
// `stable(1.95)` without a patch accepts both 1.95.0 and 1.95.3.
TEST_F(ExprTest, EvaluatesEveryVariantOnEveryChannel) {
    // Answers on stable 1.95.0 (the built-in record), stable 1.95.3,
    // beta 1.95.0, the nightly of 2025-01-01 at 1.86.0 and dev 1.95.0.
    struct Case {
        const char* selector;
        const char* answers;
    } cases[] = {
        {"stable", "TTFFF"},
        {"beta", "FFTFF"},
        {"nightly", "FFFTT"},
        {"nightly(2025-01-01)", "FFFTF"},
        {"nightly(2025-01-02)", "FFFFF"},
        {"nightly(2024-12-31)", "FFFFF"},
        {"stable(1.95)", "TTFFF"},
        {"stable(1.95.0)", "TFFFF"},
        {"stable(1.95.3)", "FTFFF"},
        {"stable(1.95.1)", "FFFFF"},
        {"stable(1.94)", "FFFFF"},
        {"stable(1.86)", "FFFFF"},
        {"since(1.34)", "TTTTT"},
        {"since(1.95)", "TTTFT"},
        {"since(1.95.1)", "FTFFF"},
        {"since(1.96)", "FFFFF"},
        {"since(1.86.1)", "TTTFT"},
        {"before(1.96)", "TTTTT"},
        {"before(1.95)", "FFFTF"},
        {"before(1.95.1)", "TFTTT"},
        {"since(2016-01-01)", "FFFTT"},
        {"since(2025-01-01)", "FFFTT"},
        {"since(2025-01-02)", "FFFFT"},
        {"before(2025-01-01)", "TTTFF"},
        {"before(2025-01-02)", "TTTTF"},
        {"not(nightly)", "TTTFF"},
        {"not(stable)", "FFTTT"},
        {"not(not(stable))", "TTFFF"},
        {"any()", "FFFFF"},
        {"all()", "TTTTT"},
        {"not(any())", "TTTTT"},
        {"not(all())", "FFFFF"},
        {"any(beta, nightly)", "FFTTT"},
        {"all(stable, since(1.31))", "TTFFF"},
        {"all(nightly, not(nightly(2025-01-01)))", "FFFFT"},
        {"any(stable(1.95.3), beta, nightly(2025-01-01))", "FTTTF"},
        {"all(any(stable, beta), not(since(1.95.1)))", "TFTFF"},
    };
    for (const Case& c : cases) {
        Expr expr = parsed(c.selector);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(expr.eval(VERSIONS[i]), c.answers[i] == 'T') << c.selector << " on version " << i;
        // The built-in version must answer like the first column, so a change of the built-in
        // record away from stable 1.95.0 shows up here.
        EXPECT_EQ(expr.eval(TOOLGATE), c.answers[0] == 'T') << c.selector << " on TOOLGATE";
    }
}

// The answer alone cannot show whether evaluation stopped early, so the count is compared too. For
// the seven-node case: `any`, `not`, `stable` (so `not` is false), `all`, `stable`, `beta` (so
// `all` is false), then `stable`, which is true and ends the outer list before its last `beta`.
TEST_F(ExprTest, ListsStopAtTheChildThatDecidesThem) {
    struct Case {
        const char* selector;
        Version version;
        bool answer;
        std::size_t visited;  // nodes evaluated, the list nodes included
    } cases[] = {
        {"any(stable, beta, nightly)", STABLE, true, 2},
        {"any(stable, beta, nightly)", BETA, true, 3},
        {"any(stable, beta, nightly)", NIGHTLY, true, 4},
        {"all(beta, stable, stable)", STABLE, false, 2},
        {"all(stable, stable, beta, stable)", STABLE, false, 4},
        {"any(not(stable), all(stable, beta, stable), stable, beta)", STABLE, true, 7},
        {"any(any(any(stable, beta), beta), beta)", STABLE, true, 4},
        {"all(all(all(beta, stable), stable), stable)", STABLE, false, 4},
        {"not(any(beta, nightly))", STABLE, true, 4},
    };
    for (const Case& c : cases) {
        Expr expr = parsed(c.selector);
        std::size_t visited = 0;
        EXPECT_EQ(expr.eval(c.version, visited), c.answer) << c.selector;
        EXPECT_EQ(visited, c.visited) << c.selector;
    }
}

// `open` must leave exactly one parenthesis open, since one `)` is added per level: `nested(2,
// "not(", "stable")` is `not(not(stable))`. The reserved size counts that closing character with
// each `open`.
std::string nested(std::size_t depth, const std::string& open, const std::string& innermost) {
    std::string out;
    out.reserve(depth * (open.size() + 1) + innermost.size());
    for (std::size_t i = 0; i < depth; ++i) out += open;
    out += innermost;
    out.append(depth, ')');
    return out;
}

// The compiler hands over selectors nested about ten thousand levels deep;
// ten times that must parse, evaluate and be released without recursion.
constexpr std::size_t DEPTH = 100000;

TEST_F(ExprTest, NestsFarDeeperThanTheCompilerCanHandOver) {
    {
        // An even number of negations cancels out, so the answers are those of plain `stable`; the
        // tree below has one more and gives the opposite.
        Expr even = parsed(nested(DEPTH, "not(", "stable"));
        ASSERT_EQ(even.node_count(), DEPTH + 1);
        // The innermost `stable` is the last node, and its parent is the deepest `not`, one index
        // before it.
        EXPECT_EQ(even.node(DEPTH).parent, DEPTH - 1);
        EXPECT_TRUE(even.eval(STABLE));
        EXPECT_FALSE(even.eval(BETA));
        Expr odd = parsed(nested(DEPTH + 1, "not(", "stable"));
        EXPECT_FALSE(odd.eval(STABLE));
        EXPECT_TRUE(odd.eval(BETA));
    }
    {
        Expr any = parsed(nested(DEPTH, "any(", "beta, stable,"));
        // One node for each list plus the two children of the innermost; its trailing comma adds
        // none.
        ASSERT_EQ(any.node_count(), DEPTH + 2);
        EXPECT_TRUE(any.eval(STABLE));
        EXPECT_TRUE(any.eval(BETA));
        EXPECT_FALSE(any.eval(NIGHTLY));
        // Every level holds a true child before the deeper list: nothing
        // below the outermost list is evaluated.
        Expr wide = parsed(nested(DEPTH, "any(stable, ", "beta"));
        std::size_t visited = 0;
        EXPECT_TRUE(wide.eval(STABLE, visited));
        // The outermost list and its first child.
        EXPECT_EQ(visited, 2u);
        visited = 0;
        EXPECT_FALSE(wide.eval(NIGHTLY, visited));
        // On nightly each `stable` is false, so evaluation goes all the way down: 100000 lists,
        // 100000 `stable` and the final `beta` make 200001 nodes.
        EXPECT_EQ(visited, 2 * DEPTH + 1);
    }
    EXPECT_EQ(host.live_handles(), 0u);
}

// The fault is met while every enclosing list is still open, so the parser has to unwind all the
// levels at once; `parse` checks that no handle is left.
TEST_F(ExprTest, ReportsAFaultAtTheBottomOfADeepNestAndReleasesEverything) {
    EXPECT_EQ(parse(nested(DEPTH, "not(", "since(x)")),
              "expected rustc release number like 1.85, or nightly date like 2025-02-25 @ x");
    EXPECT_EQ(parse(nested(DEPTH, "all(stable, ", "beta beta")), "expected `,` @ beta");
}

TEST_F(ExprTest, MovesKeepTheTree) {
    Expr first = parsed("any(beta, stable)");
    Expr second = parsed("beta");
    // The target already holds a tree, which the assignment has to replace. The next move then
    // starts from an object that was itself filled by a move.
    second = std::move(first);
    EXPECT_EQ(render(second), "any(beta, stable)");
    Expr third(std::move(second));
    EXPECT_TRUE(third.eval(STABLE));
}

}  // namespace
}  // namespace toolgate
