// expr::parse_text must give either nothing or exactly the selector that the
// token parser reads from the same input.
#include "expr.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "native.hpp"
#include "token.hpp"

namespace toolgate {
namespace {

std::string text_of(Str s) { return std::string(s.data(), s.size()); }

// The nodes as one comparable string: kind, parent, end and argument.
std::string nodes_of(const Expr& expr) {
    std::string out;
    for (std::size_t i = 0; i < expr.node_count(); ++i) {
        const Expr::Node& node = expr.node(i);
        const Bound& arg = node.bound();
        out += std::to_string(static_cast<int>(node.kind)) + "/" + std::to_string(node.parent) + "/" +
               std::to_string(node.end) + "/" + std::to_string(static_cast<int>(arg.kind())) + ":";
        if (arg.kind() == Bound::Kind::Stable) {
            Release r = arg.release();
            out += std::to_string(r.minor) + "." + std::to_string(r.has_patch) + "." + std::to_string(r.patch);
        } else {
            Date d = arg.date();
            out += std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
        }
        out += " ";
    }
    return out;
}

// Reads `source` both ways, the text as the host prints the lexed tokens.
// Returns whether the text reader gave a selector; when it did, the token
// reader must have given the same one.
bool text_reader_agrees(const char* source) {
    native::Host host;
    TokenStream tokens = host.lex(source);
    std::string printed = text_of(tokens.text());
    Option<Expr> quick = expr::parse_text(Str(printed.data(), printed.size()));

    IterImpl cursor = iter::new_(std::move(tokens));
    Result<Expr> parsed = expr::parse(cursor);
    bool read = parsed.ok() && token::parse_end(cursor).ok();
    if (!quick) return false;
    EXPECT_TRUE(read) << source << ": read from text but not from tokens";
    if (read) {
        EXPECT_EQ(nodes_of(*quick), nodes_of(parsed.value())) << source;
    }
    return true;
}

TEST(ExprText, ReadsTheCommonFormsAsTheTokenParserDoes) {
    const char* cases[] = {
        "stable",
        "beta",
        "nightly",
        "since(1.34)",
        "before(1.34.2)",
        "since(1.34,)",
        "stable(1.34)",
        "stable(1.0.5,)",
        "not(nightly)",
        "not(nightly,)",
        "all(since(1.34), not(nightly))",
        "any(stable, beta,)",
        "any()",
        "all()",
        "all ( since ( 1.34 ) , any ( ) )",
        "any(all(not(any(beta, stable(1.2))), before(1.9.0)), nightly)",
        "since(1.0065535)",
        "«since»(1.34)",
        "since(«1.34»)",
    };
    for (const char* source : cases) EXPECT_TRUE(text_reader_agrees(source)) << source;
}

// Dates, errors and anything unusual go to the token parser, which reports
// errors at the right tokens.
TEST(ExprText, LeavesEverythingElseToTheTokenParser) {
    const char* cases[] = {
        "",
        "nightly(2025-01-01)",
        "since(2025-01-01)",
        "r#since(1.34)",
        "since(1.34f32)",
        "since(1.34.)",
        "since(1.)",
        "since(1e3)",
        "since(2.0)",
        "since(1.65536)",
        "since(1.34.65536)",
        "since(1.34.2.1)",
        "since(1.34 1)",
        "since",
        "since()",
        "beta(1.34)",
        "not()",
        "not(stable, beta)",
        "any(stable beta)",
        "any(,)",
        "all(stable,,)",
        "stable stable",
        "stable,",
        "unknown",
        "sincé(1.34)",
        "since[1.34]",
        "since(\"1.34\")",
        "any(stable",
    };
    for (const char* source : cases) {
        native::Host host;
        if (!host.try_lex(source)) continue;  // not tokens at all
        EXPECT_FALSE(text_reader_agrees(source)) << source;
    }
}

// Far deeper than any recursion could go: the text reader keeps its own
// stack, as the token parser does.
TEST(ExprText, ReadsDeepNestsWithoutRecursion) {
    std::string source;
    const int depth = 100000;
    for (int i = 0; i < depth; ++i) source += "not(";
    source += "stable";
    for (int i = 0; i < depth; ++i) source += ")";
    Option<Expr> quick = expr::parse_text(Str(source.data(), source.size()));
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->node_count(), static_cast<std::size_t>(depth + 1));
}

}  // namespace
}  // namespace toolgate
