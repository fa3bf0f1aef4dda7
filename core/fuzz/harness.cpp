/*
 * Runs one macro on lexed text and aborts when the result breaks a rule. The path goes through
 * run: it lexes the inputs, snapshots the item and has expand call tg_expand with the Harness
 * table, whose entries check their arguments and forward to the native host. The output comes back
 * as flat events, which check_shape compares with shapes built here from the item. The table's
 * functions find the native host through the shared pointer inner_host, so one Harness, and no
 * second one, has to be alive while streams are handled.
 */
#include "harness.hpp"

#include "forwarding.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <type_traits>
#include <utility>

#include "native.hpp"
#include "selectors/expr.hpp"

namespace fuzz {

// The views need not end in a null byte, so each is printed with its length as the precision.
void fail(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "\n*** fuzz oracle: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

std::string show(const Events& events) {
    // Both tables are indexed by the delimiter code, so their order has to follow the TG_
    // delimiter constants; the mask keeps the index within the four entries.
    static const char* const OPEN[] = {"(", "{", "[", "«"};
    static const char* const CLOSE[] = {")", "}", "]", "»"};
    std::string s;
    for (const Event& e : events) {
        switch (e.type) {
            case Event::Open: s += OPEN[e.code & 3]; continue;
            case Event::Close:
                s += CLOSE[e.code & 3];
                s += ' ';
                continue;
            case Event::Ident:
            case Event::Literal: s += e.text; break;
            case Event::Punct:
                s += static_cast<char>(e.ch);
                // Skipping the space keeps a joint pair together: `:` joint and then `:` alone
                // print as `:: `, which lexes back with the same spacing.
                if (e.code == TG_JOINT) continue;
                break;
        }
        s += ' ';
    }
    return s;
}

// Takes the sequence length from the lead byte, gathers the code point from the continuation
// bytes, then rejects values that the length or Unicode does not allow. Empty text is valid.
bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // A length of 0 means a stray continuation byte or an impossible lead byte. The size test
        // rejects a sequence cut off at the end, so the loop below stays within the text.
        if (len == 0 || i + len > text.size()) return false;
        // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four. For C3 A9 this gives 3, and the loop makes it (3 << 6) | 0x29 =
        // 0xE9.
        std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Smallest code point that needs each length, indexed by length. It catches overlong
        // forms: C0 80 decodes to 0, which is below 0x80.
        static const std::uint32_t MIN[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < MIN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The checking table.

int Harness::in_host = 0;

// Defined here so that the header gets by with a forward declaration and its users do not need
// native.hpp.
struct Harness::Native {
    toolgate::native::Host host;
};

namespace {

// The table entries are plain functions and cannot capture a Harness, so they reach the real host
// through this pointer. The constructor sets it and the destructor clears it; a second live
// Harness would redirect the first one's calls.
const tg_host* inner_host = nullptr;

// Accepts ASCII letters, digits and `_`, with no digit first. A raw identifier such as `r#type` is
// refused because of its `#`.
bool valid_ident(tg_str t) {
    if (t.len == 0) return false;
    for (std::size_t i = 0; i < t.len; ++i) {
        char c = t.ptr[i];
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!alpha && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

template <class T>
void check_handle(const T& h) {
    if (h.id == 0) fail("the core passed handle 0 to the host");
}
// Fallback for arguments that are not handles. The plain overloads below win for the three handle
// types, because a non-template is preferred on an equal match.
template <class T>
void check_arg(const T&) {}
inline void check_arg(tg_tree h) {
    check_handle(h);
}
inline void check_arg(tg_stream h) {
    check_handle(h);
}
inline void check_arg(tg_iter h) {
    check_handle(h);
}

// Left undefined on purpose of the specialization below: a table entry whose type does not start
// with a `void*` context fails to compile.
template <class F>
struct Forward;

template <class R, class... A>
struct Forward<R (*)(void*, A...)> {
    // The table member is a template argument, so each operation gets its own function with
    // exactly the signature of its entry. The context passed in is ignored in favour of the inner
    // host's own.
    template <R (*tg_host::*Member)(void*, A...)>
    static R call(void*, A... args) {
        (check_arg(args), ...);
        // Raised only after the argument checks and lowered on both return paths. The catch path
        // leaves it raised, which does not matter because fail never returns.
        ++Harness::in_host;
        try {
            if constexpr (std::is_void_v<R>) {
                (inner_host->*Member)(inner_host->ctx, args...);
                --Harness::in_host;
            } else {
                // The result is held in a local so that the depth is lowered before control goes
                // back to the core.
                R r = (inner_host->*Member)(inner_host->ctx, args...);
                --Harness::in_host;
                return r;
            }
        } catch (...) {
            fail("a C++ exception came out of a host call");
        }
    }
};

tg_tree checked_ident_new(void* ctx, tg_str text, tg_span span) {
    // Checked before forwarding, since the generic argument check lets text through unexamined.
    if (!valid_ident(text)) fail("ident_new with a text that is not a plain identifier");
    return Forward<decltype(tg_host::ident_new)>::call<&tg_host::ident_new>(ctx, text, span);
}

tg_tree checked_punct_new(void* ctx, uint32_t ch, uint8_t spacing) {
    // These four are the punctuation of the output the core builds itself, as in
    // `#[cfg_attr(all(), …)]` and `::core::compile_error!`. A new character in generated output
    // has to be added here.
    if (ch != '#' && ch != ':' && ch != ',' && ch != '!') fail("punct_new with an unexpected character");
    if (spacing != TG_ALONE && spacing != TG_JOINT) fail("punct_new with an invalid spacing");
    return Forward<decltype(tg_host::punct_new)>::call<&tg_host::punct_new>(ctx, ch, spacing);
}

tg_tree checked_group_new(void* ctx, uint8_t delimiter, tg_stream stream) {
    // Only the delimiter needs a test of its own; Forward already rejects a zero stream handle.
    if (delimiter > TG_BRACKET) fail("group_new with a delimiter the core never makes");
    return Forward<decltype(tg_host::group_new)>::call<&tg_host::group_new>(ctx, delimiter, stream);
}

// Every operation forwarded and checked, the constructors more closely.
tg_host checking_table() {
    tg_host table = toolgate::native::forwarding_table<Forward>(inner_host->ctx);
    // The replacements come after the generic table is filled, or they would be overwritten. They
    // still go through Forward, so handle checks, depth counting and the exception barrier apply
    // to them too.
    table.ident_new = checked_ident_new;
    table.punct_new = checked_punct_new;
    table.group_new = checked_group_new;
    return table;
}

}  // namespace

Harness::Harness() : native_(new Native) {
    // inner_host has to be set before checking_table runs, because that reads the context from it.
    inner_host = native_->host.table();
    table_ = checking_table();
}

Harness::~Harness() {
    // Cleared before the host is deleted, so the pointer never outlives the table it refers to.
    inner_host = nullptr;
    delete native_;
}

std::optional<tg_stream> Harness::lex(std::string_view source) {
    std::optional<toolgate::TokenStream> stream = native_->host.try_lex(source);
    if (!stream) return std::nullopt;
    // The raw handle passes to the caller, who must release it or hand it on, as run does.
    return stream->into_raw();
}

tg_stream Harness::clone(tg_stream stream) {
    // This and the other Harness methods use the inner table directly, since the boundary checks
    // are for calls made by the core.
    return inner_host->stream_clone(inner_host->ctx, stream);
}

void Harness::release(tg_stream stream) {
    inner_host->stream_release(inner_host->ctx, stream);
}

std::size_t Harness::live_handles() const {
    return native_->host.live_handles();
}

// Walks depth first with an explicit stack instead of recursion. `f(a)` gives Ident f, Open, Ident
// a, Close.
Events Harness::snapshot(tg_stream stream) {
    const tg_host& n = *inner_host;
    void* c = n.ctx;
    Events out;
    // One iterator per open group; the matching Close is emitted when it runs out.
    struct Level {
        tg_iter iter;
        std::uint8_t delimiter;
    };
    std::vector<Level> stack;
    // Iterates over a clone, so the caller's stream is still usable afterwards; run passes the
    // same handle on to the macro. The delimiter 0 of this bottom level is never emitted.
    stack.push_back({n.iter_new(c, n.stream_clone(c, stream)), 0});
    while (!stack.empty()) {
        tg_tree tree{0};
        std::uint8_t kind = n.iter_next(c, stack.back().iter, &tree);
        if (kind == TG_END) {
            n.iter_release(c, stack.back().iter);
            std::uint8_t delimiter = stack.back().delimiter;
            stack.pop_back();
            // The bottom level is the stream itself and had no Open, so its end emits no Close.
            if (!stack.empty()) out.push_back({Event::Close, delimiter, 0, {}});
            continue;
        }
        Event e{Event::Ident, 0, 0, {}};
        switch (kind) {
            case TG_GROUP: {
                std::uint8_t d = n.group_delimiter(c, tree);
                out.push_back({Event::Open, d, 0, {}});
                // The contents are fetched while the group's tree is still held, and the tree is
                // released right after. The `continue` then skips the shared release below, which
                // would release it twice.
                stack.push_back({n.iter_new(c, n.group_stream(c, tree)), d});
                n.tree_release(c, tree);
                continue;
            }
            case TG_IDENT:
            case TG_LITERAL: {
                tg_str t = n.tree_text(c, tree);
                e.type = kind == TG_IDENT ? Event::Ident : Event::Literal;
                // The text is copied because the tree it was read from is released below.
                e.text.assign(t.ptr, t.len);
                break;
            }
            case TG_PUNCT:
                e.type = Event::Punct;
                e.ch = n.punct_char(c, tree);
                e.code = n.punct_spacing(c, tree);
                break;
            default: fail("iter_next returned an unknown kind");
        }
        n.tree_release(c, tree);
        out.push_back(std::move(e));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Oracles.

Events expand(Harness& h, std::size_t index, tg_stream args, tg_stream item) {
    // run never releases `args` and `item` after this call and still requires the old handle
    // count, so tg_expand has to use both up.
    tg_stream out{0};
    try {
        out = tg_expand(index, args, item, h.host());
    } catch (...) {
        fail("a C++ exception came out of tg_expand");
    }
    if (out.id == 0) fail("tg_expand returned handle 0");
    Events events = h.snapshot(out);
    h.release(out);
    return events;
}

std::optional<std::string> compile_error_message(const Events& out) {
    // `::core::compile_error ! { "…" }`: six path events, then the rest.
    static const char* const PATH[] = {":", ":", "core", ":", ":", "compile_error"};
    // Six path events, `!`, an open brace, one literal and a close brace make ten.
    if (out.size() != 10) return std::nullopt;
    for (std::size_t i = 0; i < 6; ++i) {
        const char* want = PATH[i];
        // The spacing of the colons is not compared. Up to here a mismatch only means that the
        // output is something else; once the path has matched, each further deviation stops the
        // run.
        bool ok = want[0] == ':' ? out[i].type == Event::Punct && out[i].ch == ':'
                                 : out[i].type == Event::Ident && out[i].text == want;
        if (!ok) return std::nullopt;
    }
    if (out[6].type != Event::Punct || out[6].ch != '!' || out[6].code != TG_ALONE)
        fail("compile_error ! without Alone spacing", show(out));
    if (out[7].type != Event::Open || out[7].code != TG_BRACE || out[9].type != Event::Close)
        fail("compile_error ! without braces", show(out));
    const std::string& lit = out[8].text;
    if (out[8].type != Event::Literal || lit.size() < 2 || lit.front() != '"' || lit.back() != '"')
        fail("compile_error ! without one string literal", show(out));
    // No message of the system holds a character the host would escape.
    return lit.substr(1, lit.size() - 2);
}

// Compares whole texts, so a message added to or reworded in the system must be changed here as
// well. The keyword message follows the parser by itself.
bool known_message(std::string_view m) {
    // The keyword message, from the parser's table of keywords.
    toolgate::Str keywords = toolgate::expr::KEYWORD_LIST.str();
    if (m == std::string_view(keywords.data(), keywords.size())) return true;
    static const char* const MESSAGES[] = {
        "expected `(` after `since`",
        "expected `(` after `before`",
        "expected `(` after `not`",
        "expected `(` after `any`",
        "expected `(` after `all`",
        "expected `(`",
        "unexpected token",
        "expected `,`",
        "expected nightly date, like 2025-02-25",
        "expected rustc release number, like 1.31",
        "expected rustc release number like 1.85, or nightly date like 2025-02-25",
        "expected one or more attrs",
        "only allowed on a fn item",
        "out of memory",
    };
    for (const char* known : MESSAGES)
        if (m == known) return true;
    return false;
}

namespace {

Event punct(char ch, std::uint8_t spacing) {
    return {Event::Punct, spacing, static_cast<std::uint32_t>(ch), {}};
}
Event ident(const char* text) {
    return {Event::Ident, 0, 0, text};
}
Event open(std::uint8_t d) {
    return {Event::Open, d, 0, {}};
}
Event close(std::uint8_t d) {
    return {Event::Close, d, 0, {}};
}

bool starts_with(const Events& all, std::size_t at, const Events& part) {
    // The length test comes first and keeps every index below in range; a shorter list simply does
    // not match.
    if (all.size() < at + part.size()) return false;
    for (std::size_t i = 0; i < part.size(); ++i)
        if (all[at + i] != part[i]) return false;
    return true;
}

Events slice(const Events& all, std::size_t from, std::size_t to) {
    return Events(all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(to));
}

// Index one past the tree that starts at `at`.
std::size_t tree_end(const Events& e, std::size_t at) {
    // Anything but an Open is a tree of one event. For an Open, depth goes to 1 at once and the
    // Close that brings it back to 0 ends the tree: for `( a ( ) )` starting at 0 the result is 5.
    if (e[at].type != Event::Open) return at + 1;
    std::size_t depth = 0;
    for (std::size_t i = at; i < e.size(); ++i) {
        if (e[i].type == Event::Open) ++depth;
        if (e[i].type == Event::Close && --depth == 0) return i + 1;
    }
    fail("unbalanced snapshot");
}

// `#[cfg_attr(all(),` with its two outer groups still open; check_shape looks for their closers
// behind the attributes. An empty `all()` is true, so the attributes always apply.
const Events& cfg_attr_prefix() {
    static const Events prefix = {
        punct('#', TG_ALONE), open(TG_BRACKET),     ident("cfg_attr"),     open(TG_PARENTHESIS),
        ident("all"),         open(TG_PARENTHESIS), close(TG_PARENTHESIS), punct(',', TG_ALONE),
    };
    return prefix;
}

}  // namespace

// `#[allow(clippy::incompatible_msrv)]` as ten events. Events compare with their spacing, so the
// first colon must be joint and the second alone.
const Events& allow_prefix() {
    static const Events prefix = {
        punct('#', TG_ALONE),  open(TG_BRACKET),     ident("allow"),       open(TG_PARENTHESIS),
        ident("clippy"),       punct(':', TG_JOINT), punct(':', TG_ALONE), ident("incompatible_msrv"),
        close(TG_PARENTHESIS), close(TG_BRACKET),
    };
    return prefix;
}

Events open_invisible(const Events& item, bool stop_at_fn) {
    // Only invisible groups reached through invisible groups from the top are
    // opened, and with `stop_at_fn` none after the first such `fn`; `visible`
    // counts the visible groups around the current event.
    Events out;
    // One entry per group now open, telling whether its Open was dropped.
    std::vector<bool> opened;
    std::size_t visible = 0;
    bool past_fn = false;
    for (const Event& e : item) {
        if (stop_at_fn && visible == 0 && e.type == Event::Ident && e.text == "fn") past_fn = true;
        if (e.type == Event::Open) {
            // With `stop_at_fn`, `«pub» fn f «T»` becomes `pub fn f «T»`: the first group is
            // opened, the one after `fn` stays.
            bool open_it = visible == 0 && e.code == TG_NONE && !past_fn;
            opened.push_back(open_it);
            if (open_it) continue;
            // An invisible group that stays closed is counted too, so nothing inside it is opened
            // either.
            ++visible;
        } else if (e.type == Event::Close) {
            // The recorded choice decides, not the delimiter, because some invisible groups are
            // kept. Dropping a Close without its Open would unbalance the events.
            bool was_opened = opened.back();
            opened.pop_back();
            if (was_opened) continue;
            --visible;
        }
        out.push_back(e);
    }
    return out;
}

// The trees after `fn` as the const insertion passes them on: an invisible
// group opened, or in parentheses where a type with bounds would stand after
// `&`, `*const`/`*mut` or a `->` other than the item's own (the first one
// after the parameters), or where a `dyn`/`impl` in it would take a `+` that
// follows it, with the bound modifiers right before it (`for<...>`, `async`,
// `const`, `[const]`, `~`, `?`, `!`) inside.
class AfterFn {
public:
    // Appends to `out` and keeps state from one tree to the next, so the trees have to be fed once
    // and in source order. Both references must outlive the object.
    AfterFn(const Events& flat, Events& out) : flat_(flat), out_(out) {}

    void trees(std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to; at = tree_end(flat_, at)) tree(at);
    }

private:
    // `ch` counts only for Punct; for other types just the type is compared.
    bool is(std::size_t at, Event::Type type, std::uint32_t ch) const {
        return flat_[at].type == type && (type != Event::Punct || flat_[at].ch == ch);
    }
    bool invisible(std::size_t at) const { return flat_[at].type == Event::Open && flat_[at].code == TG_NONE; }

    void tree(std::size_t at) {
        std::size_t end = tree_end(flat_, at);
        if (!invisible(at)) {
            pass(at);
            // Has to run before the tree is appended, because it records the current end of the
            // output as the start of a modifier run.
            modifier(at, end);
            out_.insert(out_.end(), flat_.begin() + at, flat_.begin() + end);
            return;
        }
        // Peels groups that hold nothing but another invisible group, so `««T»»` is judged by its
        // innermost contents. `end` then lies before the outer closers, which plus_after steps
        // over.
        while (invisible(at + 1) && tree_end(flat_, at + 1) == end - 1) {
            ++at;
            --end;
        }
        bool bounds_here = place_ == Ref || place_ == RefLifetime || place_ == NoBounds;
        bool with_bounds = bounds_here && plus_at_top(at + 1, end - 1, false);
        // Two cases get parentheses. `&«dyn A + B»` becomes `&(dyn A + B)`, since no bounds may
        // follow `&` directly; `«dyn A» + B` becomes `(dyn A) + B`, so the `dyn` does not take the
        // outer `+`.
        if (with_bounds || (plus_at_top(at + 1, end - 1, true) && plus_after(end))) {
            // In the first case the parenthesis goes right where the group stood, even after a
            // modifier word: in `*const «dyn A + B»` the `const` belongs to the pointer and must
            // stay outside. In the second it goes before the whole modifier run.
            std::size_t from = !with_bounds && modifiers_ == Whole ? modifiers_from_ : out_.size();
            out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(from), open(TG_PARENTHESIS));
            out_.insert(out_.end(), flat_.begin() + at + 1, flat_.begin() + end - 1);
            out_.push_back(close(TG_PARENTHESIS));
            place_ = Other;
            modifiers_ = None;
            return;
        }
        // The contents are passed on without their group, and place and modifier state run
        // straight through its borders.
        trees(at + 1, end - 1);
    }

    // With `dyn_impl`, whether a `dyn` or `impl` stands outside angle
    // brackets, invisible groups opened to eight levels with the fragment's
    // own; otherwise whether a `+` does, the invisible groups closed.
    bool plus_at_top(std::size_t from, std::size_t to, bool dyn_impl) const {
        long angles = 0;
        bool arrow = false;
        std::size_t levels = 1;
        for (std::size_t at = from; at < to;) {
            const Event& e = flat_[at];
            // Opened groups are entered instead of skipped, so the Close events met below are
            // theirs alone; other groups are jumped over whole by tree_end. At the limit a nested
            // invisible group is skipped as well.
            if (dyn_impl && invisible(at) && levels < 8) {
                ++levels;
                ++at;
                continue;
            }
            if (dyn_impl && e.type == Event::Close) {
                --levels;
                ++at;
                continue;
            }
            if (angles == 0 && (dyn_impl ? e.type == Event::Ident && (e.text == "dyn" || e.text == "impl")
                                         : is(at, Event::Punct, '+')))
                return true;
            if (is(at, Event::Punct, '<')) ++angles;
            // The `>` of a `->` closes nothing. In `Fn() -> A<B + C>` the arrow is ignored, the
            // `+` sits at one angle level, and no top-level `+` is found.
            if (is(at, Event::Punct, '>') && !arrow && angles > 0) --angles;
            arrow = is(at, Event::Punct, '-') && e.code == TG_JOINT;
            at = tree_end(flat_, at);
        }
        return false;
    }

    // Whether a `+` comes next, behind at most seven invisible groups.
    bool plus_after(std::size_t at) const {
        std::size_t opened = 0;
        while (at < flat_.size() && (flat_[at].type == Event::Open || flat_[at].type == Event::Close) &&
               flat_[at].code == TG_NONE) {
            // Only openers count towards the limit; closers, such as those of groups around the
            // fragment, are passed freely.
            if (flat_[at].type == Event::Open && ++opened > 7) return false;
            ++at;
        }
        return at < flat_.size() && is(at, Event::Punct, '+');
    }

    void pass(std::size_t at) {
        const Event& e = flat_[at];
        // The first parentheses outside angle brackets are the parameters. In `f<F: Fn(u8)>(x:
        // u8)` the `(u8)` is at angle level 1 and is not mistaken for them.
        bool params = !params_seen_ && angles_ == 0 && e.type == Event::Open && e.code == TG_PARENTHESIS;
        if (is(at, Event::Punct, '<')) ++angles_;
        // Reads place_ as the previous event left it, to tell an arrow from a closing bracket, so
        // this must stay ahead of the updates below.
        if (is(at, Event::Punct, '>') && place_ != Minus && place_ != ReturnMinus && angles_ > 0) --angles_;
        params_seen_ = params_seen_ || params;
        bool mut = e.type == Event::Ident && e.text == "mut";
        if (params) {
            place_ = Params;
        } else if (is(at, Event::Punct, '&')) {
            place_ = Ref;
        } else if (is(at, Event::Punct, '*')) {
            place_ = Pointer;
        } else if (is(at, Event::Punct, '\'')) {
            // Follows a lifetime over its two tokens: `&'a mut` goes through Ref, RefQuote and
            // RefLifetime to NoBounds.
            place_ = place_ == Ref ? RefQuote : Other;
        } else if (is(at, Event::Punct, '-') && e.code == TG_JOINT) {
            // A `->` directly after the parameters is the item's own, and its type may have
            // bounds, so it ends in Other. Any other arrow, as in `Fn() -> T`, ends in NoBounds.
            place_ = place_ == Params ? ReturnMinus : Minus;
        } else if (is(at, Event::Punct, '>')) {
            place_ = place_ == Minus ? NoBounds : Other;
        } else if (e.type == Event::Ident && place_ == RefQuote) {
            place_ = RefLifetime;
        } else if (mut && (place_ == Ref || place_ == RefLifetime)) {
            place_ = NoBounds;
        } else if ((mut || (e.type == Event::Ident && e.text == "const")) && place_ == Pointer) {
            place_ = NoBounds;
        } else {
            place_ = Other;
        }
    }

    // Follows the bound modifiers in the output: where the run of them that
    // ends the output starts, and whether it is whole (no `for<` open).
    void modifier(std::size_t at, std::size_t end) {
        const Event& e = flat_[at];
        // Inside `for<…>` only angle brackets matter, and the `>` of an arrow does not count. The
        // run is whole again when the count returns to 0.
        if (modifiers_ == Binder) {
            if (is(at, Event::Punct, '<')) ++binder_;
            if (is(at, Event::Punct, '>') && !binder_arrow_ && --binder_ == 0) modifiers_ = Whole;
            binder_arrow_ = is(at, Event::Punct, '-') && e.code == TG_JOINT;
            return;
        }
        if (modifiers_ == AfterFor && is(at, Event::Punct, '<')) {
            modifiers_ = Binder;
            binder_ = 1;
            binder_arrow_ = false;
            return;
        }
        bool word = e.type == Event::Ident && (e.text == "for" || e.text == "async" || e.text == "const");
        bool mark = is(at, Event::Punct, '~') || is(at, Event::Punct, '?') || is(at, Event::Punct, '!');
        // `[const]` is exactly an Open, one Ident and a Close, hence three events.
        bool brackets = e.type == Event::Open && e.code == TG_BRACKET && end == at + 3 &&
                        flat_[at + 1].type == Event::Ident && flat_[at + 1].text == "const";
        if (!word && !mark && !brackets) {
            modifiers_ = None;
            return;
        }
        // A run that is already whole keeps its start. For `for<'a> async «dyn A» + B` the start
        // stays at `for`, giving `(for<'a> async dyn A) + B`.
        if (modifiers_ != Whole) modifiers_from_ = out_.size();
        modifiers_ = e.type == Event::Ident && e.text == "for" ? AfterFor : Whole;
    }

    // What stands directly before the next tree. NoBounds covers `&mut`, `*const`, `*mut` and
    // arrows other than the item's own; a bare `*` is only Pointer.
    enum Place { Other, Ref, RefQuote, RefLifetime, Pointer, NoBounds, Params, Minus, ReturnMinus };
    enum Modifiers { None, AfterFor, Binder, Whole };
    const Events& flat_;
    Events& out_;
    Modifiers modifiers_ = None;
    // Index into out_, meaningful only while modifiers_ is not None.
    std::size_t modifiers_from_ = 0;
    long binder_ = 0;
    bool binder_arrow_ = false;
    long angles_ = 0;
    bool params_seen_ = false;
    Place place_ = Other;
};

// Holds back a run of function qualifiers until the next tree shows whether `fn` follows, then
// writes `const` ahead of them: `pub unsafe extern "C" fn f` becomes `pub const unsafe extern "C"
// fn f`.
std::optional<Events> insert_const(const Events& item) {
    Events flat = open_invisible(item, true);
    Events out;
    std::vector<std::pair<std::size_t, std::size_t>> held;
    int level = 0;
    for (std::size_t at = 0; at < flat.size();) {
        std::size_t end = tree_end(flat, at);
        const Event& e = flat[at];
        if (e.type == Event::Ident && e.text == "fn") {
            out.push_back(ident("const"));
            for (auto [from, to] : held) out.insert(out.end(), flat.begin() + from, flat.begin() + to);
            out.push_back(flat[at]);
            // Everything behind `fn` goes through AfterFn, which adds to the same output.
            AfterFn(flat, out).trees(at + 1, flat.size());
            return out;
        }
        int raise = 0;
        if (e.type == Event::Ident) {
            raise = e.text == "async"                        ? 1
                    : e.text == "gen"                        ? 2
                    : e.text == "unsafe" || e.text == "safe" ? 3
                    : e.text == "extern"                     ? 4
                                                             : 0;
        }
        // Qualifiers are held only in rising rank. In `unsafe async fn` the rank falls from 3 to
        // 1, so both words are written out and `const` lands directly before `fn`.
        if (e.type == Event::Ident && raise > level) {
            level = raise;
            // Held as a range of `flat`, so the events are copied only once their place is known.
            held.push_back({at, end});
        } else if (e.type == Event::Literal && level == 4) {
            // A literal is held only right after `extern`, as its ABI; rank 5 lets no further
            // qualifier join the run.
            level = 5;
            held.push_back({at, end});
        } else {
            level = 0;
            for (auto [from, to] : held) out.insert(out.end(), flat.begin() + from, flat.begin() + to);
            held.clear();
            out.insert(out.end(), flat.begin() + at, flat.begin() + end);
        }
        at = end;
    }
    // Trees are stepped over whole, so a `fn` inside a group that stayed closed does not count.
    return std::nullopt;
}

void check_shape(std::size_t index, const Events& out, const Events& item) {
    // Tried first, because every macro may answer with a compile error.
    if (auto message = compile_error_message(out)) {
        if (!known_message(*message)) fail("a compile error with a message the system never gives", *message);
        return;
    }
    const Events& allow = allow_prefix();
    if (index == CFG) {
        if (out.size() == 1 && out[0].type == Event::Ident && (out[0].text == "true" || out[0].text == "false")) return;
        fail("cfg! gave neither `true` nor `false` nor one compile error", show(out));
    }
    if (SELECTOR[index]) {
        // A selector either drops the item or keeps it unchanged behind the allow attribute.
        if (out.empty()) return;
        // starts_with must come first: it guarantees that `out` is long enough for the slice.
        if (starts_with(out, 0, allow) && slice(out, allow.size(), out.size()) == item) return;
        fail("a selector attribute changed the item", show(out) + "\nitem: " + show(item));
    }
    // attr: unchanged, behind cfg_attr, or made const.
    if (out == item) return;
    if (!starts_with(out, 0, allow)) fail("attr output without the allow attribute", show(out));
    const Events& ca = cfg_attr_prefix();
    std::size_t at = allow.size();
    // The 2 stands for the `)` and `]` that close cfg_attr. The size test keeps the index
    // arithmetic below from wrapping.
    if (starts_with(out, at, ca) && out.size() >= at + ca.size() + 2 + item.size() &&
        slice(out, out.size() - item.size(), out.size()) == item) {
        std::size_t from = at + ca.size();
        // Index of the closing `)`. With 1 attribute event and an item of 4, `out` has 10 + 8 + 1
        // + 2 + 4 = 25 events, so `from` is 18 and `to` is 19.
        std::size_t to = out.size() - item.size() - 2;
        if (out[to] != close(TG_PARENTHESIS) || out[to + 1] != close(TG_BRACKET))
            fail("cfg_attr not closed where the item starts", show(out));
        if (from == to) fail("cfg_attr with no attributes", show(out));
        std::size_t depth = 0;
        for (std::size_t i = from; i < to; ++i) {
            if (out[i].type == Event::Open && out[i].code == TG_NONE && depth == 0)
                fail("an invisible group left unopened in the attributes", show(out));
            if (out[i].type == Event::Open) ++depth;
            if (out[i].type == Event::Close) {
                // Tested before the decrement, since depth is unsigned and would wrap.
                if (depth == 0) fail("unbalanced attributes", show(out));
                --depth;
            }
        }
        if (depth != 0) fail("unbalanced attributes", show(out));
        return;
    }
    // The last shape allowed; without a top-level `fn` there is nothing to compare with, and the
    // run stops.
    auto made_const = insert_const(item);
    if (made_const && slice(out, at, out.size()) == *made_const) return;
    fail("attr output of no known shape", show(out) + "\nitem: " + show(item));
}

std::optional<Outcome> run(Harness& h, std::size_t index, std::string_view args, std::string_view item) {
    // Taken before lexing, so the input streams have to be gone again at the end too.
    std::size_t baseline = h.live_handles();
    std::optional<tg_stream> a = h.lex(args);
    if (!a) return std::nullopt;
    Outcome o;
    tg_stream it{0};
    if (index != CFG) {
        std::optional<tg_stream> i = h.lex(item);
        if (!i) {
            // The argument stream is already held at this point and would otherwise stay alive.
            h.release(*a);
            return std::nullopt;
        }
        it = *i;
        // The snapshot must precede expand, after which the item's handle is no longer available.
        // For cfg the item stays empty and its handle 0.
        o.item = h.snapshot(it);
    }
    o.out = expand(h, index, *a, it);
    if (h.live_handles() != baseline)
        fail("handles left alive after an expansion", std::to_string(h.live_handles() - baseline));
    check_shape(index, o.out, o.item);
    return o;
}

}  // namespace fuzz
