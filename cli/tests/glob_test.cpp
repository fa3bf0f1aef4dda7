// `--exclude` patterns against paths relative to the workspace root, as
// gitignore matches its lines.
#include "glob.hpp"

#include <gtest/gtest.h>

namespace toolgate::cli {
namespace {

TEST(Glob, GitignoreMeaning) {
    struct Case {
        const char* pattern;
        const char* path;
        bool excluded;
    };
    const Case cases[] = {
        // A directory excludes what lies below it; a file only itself.
        {"tests/ui", "tests/ui/a.rs", true},
        {"tests/ui", "tests/uix/a.rs", false},
        {"src/a", "src/a.rs", false},
        {"./src/odd/", "src/odd/place.rs", true},
        {"src/lib.rs/", "src/lib.rs", false},  // a trailing `/` names directories only
        {"/src/lib.rs", "src/lib.rs", true},
        // `dir/**`: everything below dir, at any depth, not dir's namesakes.
        {"vendor/**", "vendor/a.rs", true},
        {"vendor/**", "vendor/x/y/z.rs", true},
        {"vendor/**", "vendor.rs", false},
        {"vendor/**", "src/vendor/a.rs", false},
        // `**/x` in every directory, the root included.
        {"**/it.rs", "it.rs", true},
        {"**/it.rs", "tests/deep/it.rs", true},
        {"**/gen", "src/gen/a.rs", true},
        {"**/it.rs", "tests/fit.rs", false},
        // `a/**/b`: none or any number of directories between.
        {"a/**/b", "a/b/c.rs", true},
        {"a/**/b.rs", "a/x/y/b.rs", true},
        {"a/**/b.rs", "a/xb.rs", false},
        {"a/**/b.rs", "x/a/b.rs", false},
        // Without a `/`, at any depth; with one, from the root.
        {"generated.rs", "src/deep/generated.rs", true},
        {"*.g.rs", "src/x.g.rs", true},
        {"src/*.rs", "src/a/b.rs", false},
        {"src/*", "src/a/b.rs", true},
        {"src/?.rs", "src/a.rs", true},
        {"src/?.rs", "src/ab.rs", false},
        // Other runs of `*` are one `*`, within a segment.
        {"src/**.rs", "src/a.rs", true},
        {"src/**.rs", "src/a/b.rs", false},
        {"src/a**", "src/ab/c.rs", true},
        // Classes, ranges, negation; an unclosed `[` is itself; `\` quotes.
        {"src/[ab].rs", "src/b.rs", true},
        {"src/[a-c]x.rs", "src/cx.rs", true},
        {"src/[!a-c]x.rs", "src/cx.rs", false},
        {"src/[!a-c]x.rs", "src/dx.rs", true},
        {"src/[]].rs", "src/].rs", true},
        {"src/[.rs", "src/[.rs", true},
        {"src/\\*.rs", "src/*.rs", true},
        {"src/\\*.rs", "src/a.rs", false},
        {"src/[/]x", "src/[/]x", false},
        {"", "src/a.rs", false},
        {"**", "src/a.rs", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(glob_excludes(c.pattern, c.path), c.excluded) << c.pattern << " on " << c.path;
}

}  // namespace
}  // namespace toolgate::cli
