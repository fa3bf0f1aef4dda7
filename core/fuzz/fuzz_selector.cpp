// Structure-aware: the input bytes steer a generator of selector-shaped
// tokens (keywords, groups, commas, release and date literals, invisible
// groups, long lists, deep nesting). The generator knows what a well-formed
// selector must evaluate to against the built-in 1.95.0 stable, and checks
// the exact output of cfg!, attr and the selector attribute for it. Every
// few inputs one token is spoiled; then only the harness's shape, message
// and leak checks apply.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.hpp"
#include "selectors/expr.hpp"

namespace {

using fuzz::Events;
using toolgate::Expr;
using toolgate::expr::KEYWORDS;

class Choices {
public:
    Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    unsigned byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : byte() % n; }
    std::size_t below_wide(std::size_t n) { return n == 0 ? 0 : ((byte() << 8) | byte()) % n; }
    // False once the input is used up, so that every generation ends.
    bool percent(unsigned p) { return at_ < size_ && byte() % 100 < p; }
    // About one byte in 256, and not the zero bytes that mutations favour.
    bool rare() { return byte() == 0xA7; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Release numbers as written, with their meaning (patch -1: none written).
struct ReleaseText {
    const char* text;
    unsigned minor;
    int patch;
};
constexpr ReleaseText RELEASES[] = {
    {"1.34", 34, -1},      {"1.034", 34, -1},   {"1.95", 95, -1},   {"1.95.0", 95, 0},
    {"1.95.1", 95, 1},     {"1.95 . 0", 95, 0}, {"1.0", 0, -1},     {"1.65535", 65535, -1},
    {"1.96", 96, -1},      {"1.94.99", 94, 99}, {"1.95.00", 95, 0}, {"1.95.65535", 95, 65535},
    {"«1.95» . 0", 95, 0}, {"1.96.0", 96, 0},
};

// Well-formed dates; the built-in stable compiler orders below all of them.
constexpr const char* DATES[] = {
    "2025-01-01", "2025 - 1 - 1", "0-0-0", "2999-12-31", "2025-02-31", "2016-03-01", "2025-00-10", "«2025»-01-«01»",
};

// Tokens that spoil a selector wherever they land.
constexpr const char* JUNK[] = {
    "Stable",  "r#stable", "x",     "1.34",     "(stable)",   "[1.34]",     "{1.34}",
    ",",       "-",        "-1",    "\"1.34\"", "1.65536",    "2.0",        "1",
    "1.",      "1.34f32",  "1.3_4", "1e5",      "0x7e9",      "3000",       "99999999999999999999",
    "const",   "«»",       "«,»",   "#",        "!",          "::",         ".",
    "..",      "beta",     "since", "any",      "()",         "(1.34)",     "'a'",
    "b\"x\"",  "r\"x\"",   "_",     "fn",       "2025-13-01", "3000-01-01", "2025-12-32",
    "nightly", "not",      "all()",
};

bool since_release(const ReleaseText& r) {
    unsigned patch = r.patch < 0 ? 0 : static_cast<unsigned>(r.patch);
    return 95 > r.minor || (95 == r.minor && 0 >= patch);
}

class Generator {
public:
    explicit Generator(Choices& c) : c_(c) {}

    std::vector<std::string> pieces;

    // Appends one selector and returns its value. `top` keeps the keyword
    // first, so the selector attributes can be given its parentheses.
    bool selector(int depth, bool top = false) {
        if (!top && c_.percent(8)) {
            pieces.push_back("«");
            bool v = selector(depth);
            pieces.push_back("»");
            return v;
        }
        if (depth > 0 && c_.rare()) return deep_chain();
        std::size_t form = c_.below(depth > 0 ? 10 : 7);
        switch (form) {
            case 0: keyword(word(Expr::Kind::Stable)); return true;
            case 1: keyword(word(Expr::Kind::Beta)); return false;
            case 2: keyword(word(Expr::Kind::Nightly)); return false;
            case 3: {
                const ReleaseText& r = RELEASES[c_.below(std::size(RELEASES))];
                argument(word(Expr::Kind::Stable), r.text);
                return r.minor == 95 && r.patch <= 0;
            }
            case 4: argument(word(Expr::Kind::Nightly), DATES[c_.below(std::size(DATES))]); return false;
            case 5:
            case 6: {
                std::string name = word(form == 5 ? Expr::Kind::Since : Expr::Kind::Before);
                bool at_or_after;
                if (c_.percent(30)) {
                    argument(name, DATES[c_.below(std::size(DATES))]);
                    at_or_after = false;
                } else {
                    const ReleaseText& r = RELEASES[c_.below(std::size(RELEASES))];
                    argument(name, r.text);
                    at_or_after = since_release(r);
                }
                return form == 5 ? at_or_after : !at_or_after;
            }
            case 7: {
                open(word(Expr::Kind::Not));
                bool v = !selector(depth - 1);
                close(true);
                return v;
            }
            default: {
                bool any = form == 8;
                open(word(any ? Expr::Kind::Any : Expr::Kind::All));
                std::size_t n = c_.rare() ? c_.below_wide(3000) : c_.below(5);
                bool v = !any;
                for (std::size_t i = 0; i < n; ++i) {
                    if (i > 0) pieces.push_back(",");
                    bool child = selector(depth - 1);
                    v = any ? (v || child) : (v && child);
                }
                close(n > 0);
                return v;
            }
        }
    }

private:
    // A word of the keyword table that starts a selector of `kind`: one of
    // its rows, aliases too (a choice is read only where there are two).
    std::string word(Expr::Kind kind) {
        std::vector<std::string> words;
        for (const toolgate::expr::Keyword& k : KEYWORDS)
            if (k.kind == kind) words.emplace_back(k.text.data(), k.text.size());
        if (words.empty()) fuzz::fail("no keyword of a kind the generator writes");
        return words[words.size() > 1 ? c_.below(words.size()) : 0];
    }
    void keyword(const std::string& name) {
        if (c_.percent(5)) {
            pieces.push_back("«");
            pieces.push_back(name);
            pieces.push_back("»");
        } else {
            pieces.push_back(name);
        }
    }
    void open(const std::string& name) {
        keyword(name);
        pieces.push_back("(");
        if (c_.percent(5)) {
            pieces.push_back("«");
            invisible_args_ = true;
        } else {
            invisible_args_ = false;
        }
        stack_.push_back(invisible_args_);
    }
    // `trailing`: a comma may end the contents.
    void close(bool trailing) {
        if (trailing && c_.percent(15)) pieces.push_back(",");
        if (stack_.back()) pieces.push_back("»");
        stack_.pop_back();
        pieces.push_back(")");
    }
    void argument(const std::string& name, const char* value) {
        open(name);
        pieces.push_back(value);
        close(true);
    }
    // Up to 12,000 levels of `not(`, `any(` and `all(` around one selector:
    // beyond the deepest nesting rustc itself lexes. Mostly far fewer, to
    // keep the runs fast.
    bool deep_chain() {
        std::size_t levels = 1 + (c_.percent(10) ? c_.below_wide(12000) : c_.below(200));
        std::vector<char> kinds(levels);
        for (char& k : kinds) k = "naa"[c_.below(3)];
        for (char k : kinds) {
            pieces.push_back(word(k == 'n' ? Expr::Kind::Not : c_.percent(50) ? Expr::Kind::Any : Expr::Kind::All));
            pieces.push_back("(");
        }
        bool v = selector(0);
        for (std::size_t i = levels; i-- > 0;) {
            pieces.push_back(")");
            if (kinds[i] == 'n') v = !v;
        }
        return v;
    }

    Choices& c_;
    std::vector<bool> stack_;
    bool invisible_args_ = false;
};

// Spoils one piece: replaced, removed, doubled, or junk put before it.
// Delimiters stay, so the text still lexes.
void spoil(std::vector<std::string>& pieces, Choices& c) {
    std::size_t at = c.below_wide(pieces.size() + 1);
    const char* junk = JUNK[c.below(std::size(JUNK))];
    bool delimiter = at < pieces.size() &&
                     (pieces[at] == "(" || pieces[at] == ")" || pieces[at] == "«" || pieces[at] == "»");
    switch (c.below(4)) {
        case 0:
            if (!delimiter && at < pieces.size()) {
                pieces[at] = junk;
                return;
            }
            break;
        case 1:
            if (!delimiter && at < pieces.size()) {
                pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(at));
                return;
            }
            break;
        case 2:
            if (!delimiter && at < pieces.size()) {
                pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at), pieces[at]);
                return;
            }
            break;
        default: break;
    }
    pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at), junk);
}

std::string join(const std::vector<std::string>& pieces, std::size_t from, std::size_t to, const char* sep) {
    std::string s;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) s += sep;
        s += pieces[i];
    }
    return s;
}

Events lex_events(fuzz::Harness& h, const std::string& text) {
    std::optional<tg_stream> s = h.lex(text);
    if (!s) fuzz::fail("a fixed text does not lex", text);
    Events e = h.snapshot(*s);
    h.release(*s);
    return e;
}

Events concat(std::initializer_list<const Events*> parts) {
    Events out;
    for (const Events* p : parts) out.insert(out.end(), p->begin(), p->end());
    return out;
}

void expect(const Events& got, const Events& want, const std::string& what) {
    if (got != want)
        fuzz::fail("wrong expansion of a well-formed selector",
                   what + "\nwant: " + fuzz::show(want) + "\ngot:  " + fuzz::show(got));
}

void expect_error(const Events& got, const char* message, const std::string& what) {
    std::optional<std::string> m = fuzz::compile_error_message(got);
    if (!m || *m != message)
        fuzz::fail("missing compile error", what + "\nwant: " + message + "\ngot:  " + fuzz::show(got));
}

constexpr const char* ITEMS[] = {
    "fn f() {}",
    "#[inline] pub async unsafe extern \"C\" fn f() {}",
    "struct S;",
    "«pub» unsafe «extern» fn f() {}",
    "type F = fn();",
    "mod m { fn f() {} }",
    "unsafe async fn f() {}",
};

// What follows the selector in `attr(…)`; nullptr: no comma at all.
constexpr const char* TAILS[] = {
    "const", "const,", "inline", "inline, deprecated,", "repr(packed(2))", "«inline»", "«» inline", "", nullptr,
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("CARGO_PKG_NAME", "toolgate-tests", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Choices c(data, size);
    Generator g(c);
    bool value = g.selector(1 + static_cast<int>(c.below(6)), true);
    bool spoiled = c.percent(25);
    if (spoiled) spoil(g.pieces, c);
    const char* sep = c.percent(10) ? "\n" : " ";
    std::vector<std::string>& p = g.pieces;
    std::string text = join(p, 0, p.size(), sep);
    // TOOLGATE_FUZZ_SHOW=1 prints what an input generates, to read a crash.
    static const bool show_inputs = std::getenv("TOOLGATE_FUZZ_SHOW") != nullptr;
    if (show_inputs) std::fprintf(stderr, "selector (%s): %s\n", spoiled ? "spoiled" : "well-formed", text.c_str());

    fuzz::Harness h;
    const Events& allow = fuzz::allow_prefix();

    // cfg!
    std::optional<fuzz::Outcome> cfg = fuzz::run(h, fuzz::CFG, text, "");
    if (!cfg) {
        if (!spoiled) fuzz::fail("a generated selector does not lex", text);
        return 0;
    }
    if (!spoiled) expect(cfg->out, lex_events(h, value ? "true" : "false"), "cfg!(" + text + ")");

    // attr
    const char* tail = TAILS[c.below(std::size(TAILS))];
    const char* item = ITEMS[c.below(std::size(ITEMS))];
    std::string args = tail ? text + " , " + tail : text;
    std::optional<fuzz::Outcome> attr = fuzz::run(h, fuzz::ATTR, args, item);
    if (!spoiled) {
        std::string what = "#[attr(" + args + ")] " + item;
        std::string t = tail ? tail : "";
        if (!tail) {
            expect_error(attr->out, "expected `,`", what);
        } else if (t.empty()) {
            expect_error(attr->out, "expected one or more attrs", what);
        } else if (!value) {
            expect(attr->out, attr->item, what);
        } else if (t == "const" || t == "const,") {
            std::optional<Events> made = fuzz::insert_const(attr->item);
            if (made)
                expect(attr->out, concat({&allow, &*made}), what);
            else
                expect_error(attr->out, "only allowed on a fn item", what);
        } else {
            Events want = allow;
            Events attrs = fuzz::open_invisible(lex_events(h, t));
            Events wrapped = lex_events(h, "#[cfg_attr(all(), x)]");
            // Replace the placeholder `x` with the attribute tokens.
            Events prefix(wrapped.begin(), wrapped.end() - 3);
            Events suffix(wrapped.end() - 2, wrapped.end());
            want.insert(want.end(), prefix.begin(), prefix.end());
            want.insert(want.end(), attrs.begin(), attrs.end());
            want.insert(want.end(), suffix.begin(), suffix.end());
            want.insert(want.end(), attr->item.begin(), attr->item.end());
            expect(attr->out, want, what);
        }
    }

    // The selector attribute named by the first piece, given the contents of
    // the parentheses after it.
    std::size_t index = fuzz::MACROS;
    for (std::size_t k = 0; k < fuzz::MACROS; ++k)
        if (fuzz::SELECTOR[k] && !p.empty() && p[0] == std::string(tg_macros[k].name.ptr, tg_macros[k].name.len))
            index = k;
    if (index == fuzz::MACROS) return 0;
    Expr::Kind kind = KEYWORDS[toolgate::expr::keyword_index(toolgate::Str(p[0].data(), p[0].size()))].kind;
    bool needs_group = kind != Expr::Kind::Stable && kind != Expr::Kind::Beta && kind != Expr::Kind::Nightly;
    bool group = p.size() >= 3 && p[1] == "(" && p.back() == ")";
    std::string contents = group ? join(p, 2, p.size() - 1, sep) : join(p, 1, p.size(), sep);
    std::optional<fuzz::Outcome> sel = fuzz::run(h, index, contents, item);
    if (!sel) return 0;  // the contents of a spoiled selector may not balance
    if (spoiled) return 0;
    std::string what = "#[" + p[0] + "(" + contents + ")] " + item;
    if (needs_group && !group) fuzz::fail("generator gave a bare keyword that needs parentheses", what);
    if (needs_group && lex_events(h, contents).empty())
        expect_error(sel->out, ("expected `(` after `" + p[0] + "`").c_str(), what);
    else if (value)
        expect(sel->out, concat({&allow, &sel->item}), what);
    else
        expect(sel->out, Events{}, what);
    return 0;
}
