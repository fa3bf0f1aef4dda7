// The host operations between streams and source text, on the native host.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "native.hpp"

namespace toolgate {
namespace {

// Every tree of `stream`, at any depth, on the call-site span.
void expect_all_on_call_site(const native::Host& host, TokenStream stream) {
    std::vector<StreamIter> open;
    open.push_back(std::move(stream).into_iter());
    while (!open.empty()) {
        Option<TokenTree> tree = open.back().next();
        if (!tree) {
            open.pop_back();
            continue;
        }
        EXPECT_TRUE(host.is_call_site(tree->span())) << host.print(*tree);
        if (const Group* group = tree->group()) open.push_back(group->stream().into_iter());
    }
}

TEST(NativeTextOps, ParseGivesTheTokensOfTheTextOnTheCallSite) {
    native::Host host;
    // Source lexed first, so that its spans are not the call site's.
    TokenStream before = host.lex("fn f() {}");
    TokenStream parsed = TokenStream::parse("#[allow(clippy::incompatible_msrv)] #");
    EXPECT_EQ(host.print(parsed), "#[allow(clippy::incompatible_msrv)] #");
    expect_all_on_call_site(host, std::move(parsed));
}

}  // namespace
}  // namespace toolgate
