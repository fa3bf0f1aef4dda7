// The native host's token model: ownership, copy on write, spans, the handle
// checks, and trees far deeper than any native stack.
#include <gtest/gtest.h>

#include <string>

#include "native.hpp"
#include "tokens/iter.hpp"

namespace toolgate {
namespace {

std::string text(Str s) {
    return std::string(s.data(), s.size());
}

TEST(NativeHost, CountsLiveHandlesUntilReleased) {
    native::Host host;
    {
        TokenStream s = host.lex("a (b c)");
        EXPECT_EQ(host.live_handles(), 1u);
        StreamIter trees = s.clone().into_iter();
        Option<TokenTree> a = trees.next();
        EXPECT_EQ(host.live_handles(), 3u);  // s, the iterator, a
        TokenStream inner = trees.next()->group()->stream();
        EXPECT_EQ(host.live_handles(), 4u);  // the group itself is gone again
    }
    EXPECT_EQ(host.live_handles(), 0u);
}

TEST(NativeHost, GroupStreamIsACopy) {
    native::Host host;
    TokenStream s = host.lex("(a)");
    Option<TokenTree> g = std::move(s).into_iter().next();
    TokenStream inner = g->group()->stream();
    inner.push(Ident(Str("b"), Span::call_site()));
    TokenStream clone = inner.clone();
    clone.extend(host.lex("c"));
    EXPECT_EQ(host.print(*g), "(a)");
    EXPECT_EQ(host.print(inner), "a b");
    EXPECT_EQ(host.print(clone), "a b c");
}

TEST(NativeHost, ExtendAppendsInOrderAndConsumesTheTail) {
    native::Host host;
    TokenStream s = host.lex("a");
    TokenStream tail = host.lex("b (c) d");
    s.extend(std::move(tail));
    EXPECT_EQ(host.print(s), "a b(c) d");
    EXPECT_EQ(host.live_handles(), 1u);
    TokenStream empty;
    EXPECT_TRUE(empty.is_empty());
    s.extend(std::move(empty));
    EXPECT_FALSE(s.is_empty());
    EXPECT_EQ(host.print(s), "a b(c) d");
}

TEST(NativeHost, SpansAndTheirText) {
    native::Host host;
    StreamIter trees = host.lex("x + (y z)").into_iter();
    Option<TokenTree> x = trees.next();
    Option<TokenTree> plus = trees.next();
    Option<TokenTree> group = trees.next();
    EXPECT_EQ(host.span_text(x->span(), group->span()), "x + (y z)");
    EXPECT_EQ(host.span_text(plus->span(), plus->span()), "+");
    EXPECT_EQ(host.span_text(Span::call_site()), "<call_site>");
    EXPECT_EQ(host.span_text(x->span(), Span::call_site()), "<call_site>");
    EXPECT_TRUE(host.is_call_site(Punct('!', Spacing::Alone).span()));
    EXPECT_TRUE(host.is_call_site(Literal::string("m").span()));
    EXPECT_TRUE(host.is_call_site(host.invisible_group(TokenStream()).span()));
    plus->set_span(x->span());
    EXPECT_EQ(host.span_text(plus->span()), "x");
    Ident made(Str("made"), group->span());
    EXPECT_EQ(host.span_text(made.span()), "(y z)");
    EXPECT_EQ(text(made.text()), "made");
}

TEST(NativeHost, PunctsAndRawIdentifiers) {
    native::Host host;
    StreamIter trees = host.lex("r#fn ..").into_iter();
    EXPECT_EQ(text(trees.next()->ident()->text()), "r#fn");
    Option<TokenTree> first = trees.next();
    Option<TokenTree> second = trees.next();
    EXPECT_EQ(first->punct()->as_char(), U'.');
    EXPECT_EQ(first->punct()->spacing(), Spacing::Joint);
    EXPECT_EQ(second->punct()->spacing(), Spacing::Alone);
    EXPECT_FALSE(trees.next());
    EXPECT_FALSE(trees.next());
}

// A stream read whole: each token arrives with what the core reads of it,
// the stream is consumed, and handles are made only for tokens passed on.
TEST(NativeHost, ReadsAStreamWholeAndMakesHandlesOnDemand) {
    native::Host host;
    const tg_host* t = host.table();
    const tg_token* tokens = nullptr;
    std::size_t count = host.lex("x += («y» 1.5)").read(&tokens);
    EXPECT_EQ(host.live_handles(), 0u);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(token_record::kind(tokens[0]), TG_IDENT);
    EXPECT_EQ(text(token_record::text(tokens[0])), "x");
    EXPECT_EQ(token_record::kind(tokens[1]), TG_PUNCT);
    EXPECT_EQ(token_record::ch(tokens[1]), U'+');
    EXPECT_EQ(token_record::spacing(tokens[1]), TG_JOINT);
    EXPECT_EQ(token_record::ch(tokens[2]), U'=');
    EXPECT_EQ(token_record::spacing(tokens[2]), TG_ALONE);
    EXPECT_EQ(token_record::kind(tokens[3]), TG_GROUP);
    EXPECT_EQ(token_record::delimiter(tokens[3]), TG_PARENTHESIS);
    EXPECT_EQ(host.span_text(Span(token_record::span(tokens[0])), Span(token_record::span(tokens[3]))),
              "x += («y» 1.5)");

    const tg_token* inner = nullptr;
    ASSERT_EQ(t->group_read(t->ctx, tokens[3].id, &inner), 2u);
    EXPECT_EQ(token_record::delimiter(inner[0]), TG_NONE);
    EXPECT_EQ(token_record::kind(inner[1]), TG_LITERAL);
    EXPECT_EQ(text(token_record::text(inner[1])), "1.5");

    // The cursor hands out the read tokens; pushing one makes its handle.
    IterImpl cursor(host.lex("a «b» c"));
    TokenStream out;
    for (Option<TokenTree> tree = cursor.next(); tree; tree = cursor.next()) out.push(tree.take());
    EXPECT_EQ(host.print(out), "a b c");
    EXPECT_EQ(host.live_handles(), 1u);
    TokenTree copy(TokenKind::Group, t->token_tree(t->ctx, tokens[3].id));
    EXPECT_EQ(host.print(copy), "(y 1.5)");
}

#ifndef NDEBUG
TEST(NativeHostDeathTest, UseOfAReleasedHandleAborts) {
    native::Host host;
    const tg_host* t = host.table();
    tg_tree tree = t->ident_new(t->ctx, tg_str{"a", 1}, t->call_site(t->ctx));
    t->tree_release(t->ctx, tree);
    EXPECT_DEATH(t->tree_kind(t->ctx, tree), "tree_kind: released or foreign tree handle");
    // The slot is reused, but the old id stays dead.
    tg_tree reused = t->ident_new(t->ctx, tg_str{"b", 1}, t->call_site(t->ctx));
    EXPECT_DEATH(t->tree_release(t->ctx, tree), "tree_release: released or foreign tree handle");
    EXPECT_DEATH(t->stream_release(t->ctx, tg_stream{12345}), "stream_release: unknown stream handle");
    EXPECT_DEATH(t->iter_next(t->ctx, tg_iter{0}, &reused), "iter_next: unknown iterator handle");
    t->tree_release(t->ctx, reused);
}

TEST(NativeHostDeathTest, UseOfAnotherHostsHandleAborts) {
    tg_tree foreign;
    {
        native::Host earlier;
        const tg_host* t = earlier.table();
        foreign = t->ident_new(t->ctx, tg_str{"a", 1}, t->call_site(t->ctx));
        EXPECT_DEATH(
            {
                native::Host later;
                const tg_host* u = later.table();
                tg_tree own = u->ident_new(u->ctx, tg_str{"b", 1}, u->call_site(u->ctx));
                (void)own;
                u->tree_kind(u->ctx, foreign);
            },
            "tree_kind: released or foreign tree handle");
        t->tree_release(t->ctx, foreign);
    }
}

TEST(NativeHostDeathTest, ATokenOfAnotherHostAborts) {
    native::Host earlier;
    const tg_token* tokens = nullptr;
    ASSERT_EQ(earlier.lex("(a)").read(&tokens), 1u);
    std::uint32_t foreign = tokens[0].id;
    EXPECT_DEATH(
        {
            native::Host later;
            const tg_host* u = later.table();
            const tg_token* own = nullptr;
            later.lex("(b)").read(&own);
            u->group_read(u->ctx, foreign, &own);
        },
        "group_read: unknown or foreign token handle");
    // Once the reads are released, their ids are dead even where new reads
    // fill the same places.
    earlier.release_reads();
    const tg_token* again = nullptr;
    ASSERT_EQ(earlier.lex("(c)").read(&again), 1u);
    const tg_host* t = earlier.table();
    EXPECT_DEATH(t->token_tree(t->ctx, foreign), "token_tree: unknown or foreign token handle");
}
#endif

constexpr int kDepth = 100000;

std::string nested(const char* open, const char* inner, const char* close) {
    std::string s;
    for (int i = 0; i < kDepth; ++i) s += open;
    s += inner;
    for (int i = 0; i < kDepth; ++i) s += close;
    return s;
}

TEST(NativeHost, DeepTreesNeedNoDeepStack) {
    native::Host host;
    {
        std::string source = nested("(", "x", ")");
        TokenStream s = host.lex(source);
        EXPECT_EQ(host.print(s), source);
        // Walk down by plain iteration, one level at a time.
        int depth = 0;
        TokenStream level = s.clone();
        for (;;) {
            Option<TokenTree> t = level.clone().into_iter().next();
            if (!t->group()) {
                EXPECT_EQ(text(t->ident()->text()), "x");
                break;
            }
            level = t->group()->stream();
            ++depth;
        }
        EXPECT_EQ(depth, kDepth);
    }
    {
        // The cursor opens invisible groups on its own stack.
        IterImpl iter = iter::new_(host.lex(nested("\u00ab", "x", "\u00bb") + " y"));
        EXPECT_EQ(text(iter.next()->ident()->text()), "x");
        EXPECT_EQ(text(iter.peek()->ident()->text()), "y");
        iter.next();
        EXPECT_FALSE(iter.next());
    }
    {
        // Released while half walked, with copies of inner streams alive.
        IterImpl iter = iter::new_(host.lex(nested("\u00ab", "x", "\u00bb")));
        TokenStream copy = host.lex(nested("[", "", "]"));
        TokenStream inner = std::move(copy).into_iter().next()->group()->stream();
        EXPECT_FALSE(inner.is_empty());
    }
    EXPECT_EQ(host.live_handles(), 0u);
}

}  // namespace
}  // namespace toolgate
