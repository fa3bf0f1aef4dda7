// The module walk of `toolgate audit`: declarations inside macro calls, in
// every branch, every file a `#[path]` may name, and a note for each module
// whose file is not there.
#include <gtest/gtest.h>

#include "support.hpp"

namespace toolgate::cli {
namespace {

using testing::run;
using testing::TempTree;

const std::string kGate = "#[toolgate::since(1.0)] fn f() {}\n";

TEST(Modules, DeclaredInsideMacroCallsInEveryBranch) {
    TempTree tree({
        {"Cargo.toml", "[package]\nname = \"c\"\nversion = \"0.1.0\"\n[workspace]\n"},
        {"src/lib.rs",
         "macro_rules! items { ($($i:item)*) => { $($i)* } }\n"
         "cfg_if::cfg_if! {\n"
         "    if #[cfg(unix)] { mod unix; }\n"
         "    else if #[cfg(windows)] { #[path = \"win/imp.rs\"] mod windows; }\n"
         "    else { mod other; }\n"
         "}\n"
         "items!(mod wrapped;);\n"
         "items![pub(crate) mod bracketed;];\n"
         "#[cfg_attr(feature = \"alt\", path = \"alt.rs\")]\n"
         "mod chosen;\n"
         "#[cfg_attr(unix, path = \"u.rs\")]\n#[cfg_attr(windows, path = \"w.rs\")]\nmod by_target;\n"
         "mod nested { items! { mod deep; } }\n"
         "mod absent;\n"
         "#[path = \"nowhere.rs\"]\nmod gone;\n"
         // In a function body a declaration needs a `#[path]`; a macro there
         // makes no modules of the file.
         "fn f() { #[path = \"in_fn.rs\"] mod in_fn; quote! { mod generated; } }\n"},
        // A macro call as the last item of a file.
        {"src/unix.rs", kGate + "items! { mod last; }"},
        {"src/unix/last.rs", kGate},
        {"src/win/imp.rs", kGate},
        {"src/wrapped.rs", kGate},
        {"src/bracketed/mod.rs", kGate},
        {"src/chosen.rs", kGate},
        {"src/alt.rs", kGate},
        {"src/u.rs", kGate},
        {"src/w.rs", kGate},
        {"src/nested/deep.rs", kGate},
        {"src/in_fn.rs", kGate},
        {"src/generated.rs", kGate},
        {"src/unreached.rs", kGate},
    });
    Outcome o = run({"audit", "--message-format=short"}, tree.root());
    EXPECT_EQ(o.status, 0) << o.err;
    for (const char* file : {"unix.rs", "unix/last.rs", "win/imp.rs", "wrapped.rs", "bracketed/mod.rs", "chosen.rs",
                             "alt.rs", "u.rs", "w.rs", "nested/deep.rs", "in_fn.rs"})
        EXPECT_NE(o.err.find("src/" + std::string(file) + ":1:1: warning: "), std::string::npos) << file << o.err;
    EXPECT_EQ(o.err.find("unreached"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("generated"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("src/lib.rs:5:12: note: file not found for module `other`\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("src/lib.rs:15:1: note: file not found for module `absent`\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("audit: `c`: 12 files, 0 errors, 11 warnings, 3 notes"), std::string::npos) << o.err;

    Outcome human = run({"audit"}, tree.root());
    EXPECT_NE(human.err.find("note: file not found for module `gone`\n"
                             "  --> src/lib.rs:17:1\n"
                             "   |\n"
                             "17 | mod gone;\n"
                             "   | ^^^^^^^^^\n"
                             "   |\n"
                             "   = help: `#[path]` names \"src/nowhere.rs\"\n"),
              std::string::npos)
        << human.err;
    EXPECT_NE(human.err.find("   = help: to create the module `absent`, create file \"src/absent.rs\" or "
                             "\"src/absent/mod.rs\"\n"),
              std::string::npos)
        << human.err;
}

// A file `include!` names by a literal is read, relative to the including
// file wherever the call stands; a module both beside and in its own
// directory gets the compiler's E0761; `mod $name;` in a template is not
// followed.
TEST(Modules, IncludedFilesAndAmbiguousModules) {
    TempTree tree({
        {"Cargo.toml", "[package]\nname = \"c\"\nversion = \"0.1.0\"\n[workspace]\n"},
        {"src/lib.rs",
         "include!(\"shared.rs\");\nmod inner { include!(\"deeper/part.rs\"); }\n"
         "fn f() -> u8 { include!(concat!(env!(\"OUT_DIR\"), \"/gen.rs\")) }\n"
         "mod both;\nmacro_rules! m { ($name:ident) => { mod $name; } }\n"},
        {"src/shared.rs", kGate},
        {"src/deeper/part.rs", kGate},
        {"src/both.rs", kGate},
        {"src/both/mod.rs", kGate},
    });
    Outcome o = run({"audit", "--message-format=short"}, tree.root());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err,
              "src/both.rs:1:1: warning: `since(1.0)` is always true on every compiler at or after 1.63.0, the "
              "minimum supported release: the gate can go\n"
              "src/deeper/part.rs:1:1: warning: `since(1.0)` is always true on every compiler at or after 1.63.0, the "
              "minimum supported release: the gate can go\n"
              "src/lib.rs:4:1: note: file for module `both` found at both \"src/both.rs\" and \"src/both/mod.rs\"\n"
              "src/shared.rs:1:1: warning: `since(1.0)` is always true on every compiler at or after 1.63.0, the "
              "minimum supported release: the gate can go\n"
              "audit: `c`: 4 files, 0 errors, 3 warnings, 1 note (minimum supported release 1.63.0, toolgate's own: "
              "the package sets no rust-version)\n");
}

// Macro inputs nest as deep as the lexer allows; the walk keeps its own stack.
TEST(Modules, DeeplyNestedMacroInput) {
    const std::size_t depth = 200000;
    TempTree tree({
        {"Cargo.toml", "[package]\nname = \"c\"\nversion = \"0.1.0\"\n[workspace]\n"},
        {"src/lib.rs", "m! " + std::string(depth, '{') + "mod inner;" + std::string(depth, '}') + "\n"},
        {"src/inner.rs", kGate},
    });
    Outcome o = run({"audit", "--message-format=short"}, tree.root());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("src/inner.rs:1:1: warning: "), std::string::npos) << o.err;
}

}  // namespace
}  // namespace toolgate::cli
