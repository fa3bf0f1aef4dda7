#include "macros/constfn.hpp"

#include "support/move.hpp"
#include "support/vec.hpp"
#include "tokens/iter.hpp"

namespace toolgate {

namespace qualifiers {
Qualifiers from_ident(const Ident& ident) {
    Str text = ident.text();
    if (text == "async") return Qualifiers::Async;
    if (text == "gen") return Qualifiers::Gen;
    if (text == "unsafe" || text == "safe") return Qualifiers::Unsafe;
    if (text == "extern") return Qualifiers::Extern;
    return Qualifiers::Plain;
}
}  // namespace qualifiers

namespace constfn {

namespace {

// Appends the held tokens in order and empties the list.
void emit_held(Vec<TokenTree>& held, TokenStream& out) {
    for (TokenTree& tree : held) out.push(toolgate::move(tree));
    while (!held.empty()) held.pop_discard();
}

bool is_punct(const tg_token& token, char32_t ch) {
    return token_record::kind(token) == TG_PUNCT && token_record::ch(token) == ch;
}

bool is_ident(const tg_token& token, Str text) {
    return token_record::kind(token) == TG_IDENT && token_record::text(token) == text;
}

bool is_invisible(const tg_token& token) {
    return token_record::kind(token) == TG_GROUP && token_record::delimiter(token) == TG_NONE;
}

// The tokens of one stream or group as the host read them, and how far a
// scan has come; nested invisible groups are walked with a stack of these,
// never with native recursion.
struct Level {
    const tg_token* tokens;
    std::size_t count;
    std::size_t pos;

    static Level inside(const tg_token& group) {
        Level level{nullptr, 0, 0};
        level.count = read_group(group, &level.tokens);
        return level;
    }
};

// Counts the angle brackets of a type: each `<` opens, each `>` closes
// except the one of `->`.
class Angles {
public:
    void pass(const tg_token& token) {
        if (is_punct(token, '<')) ++depth_;
        if (is_punct(token, '>') && !after_minus_ && depth_ > 0) --depth_;
        after_minus_ = is_punct(token, '-') && token_record::spacing(token) == TG_JOINT;
    }
    bool top() const { return depth_ == 0; }

private:
    std::size_t depth_ = 0;
    bool after_minus_ = false;
};

// Whether the fragment has a `+` outside its angle brackets, as a type with
// bounds has (`dyn Tr + Sync`). A fragment nested in it counts as one tree:
// it is decided on its own where it lands.
bool has_top_level_plus(const Level& fragment) {
    Angles angles;
    for (std::size_t i = 0; i < fragment.count; ++i) {
        const tg_token& token = fragment.tokens[i];
        if (angles.top() && is_punct(token, '+')) return true;
        angles.pass(token);
    }
    return false;
}

// How deep the looks ahead below go into invisible groups: the fragments
// nested in a fragment by macros that forward it, each adding tokens around
// it, and the invisible groups in front of the next token. A fragment nested
// deeper is decided where it lands, so that a scan costs a few times the
// tokens it passes, however deep the nesting.
constexpr std::size_t LOOK_AHEAD_DEPTH = 8;

// Whether the fragment, nested fragments included, holds outside its angle
// brackets a `dyn` or `impl` type whose bound list a `+` after the fragment
// would continue: `Fn() -> &'static dyn Tr` ahead of `+ Send`.
bool has_open_bound_list(const Level& fragment) {
    Vec<Level> levels;
    levels.push(Level(fragment));
    Angles angles;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.pos == level.count) {
            levels.pop_discard();
            continue;
        }
        const tg_token& token = level.tokens[level.pos++];
        if (is_invisible(token)) {
            if (levels.size() < LOOK_AHEAD_DEPTH) levels.push(Level::inside(token));
            continue;
        }
        if (angles.top() && (is_ident(token, "dyn") || is_ident(token, "impl"))) return true;
        angles.pass(token);
    }
    return false;
}

// Where the tokens appended after `fn` have brought the signature: whether the
// next type is a TypeNoBounds, one that a `+` may not follow (after `&`, `&'a`,
// `&mut`, `*const`, `*mut`, and the `->` of a function pointer or of `Fn()`
// sugar; the item's own return type takes bounds).
class Signature {
public:
    void pass(const tg_token& token) {
        Place last = place_;
        place_ = Place::Other;
        switch (token_record::kind(token)) {
            case TG_GROUP:
                if (token_record::delimiter(token) == TG_PARENTHESIS && !params_seen_ && angles_ == 0) {
                    params_seen_ = true;
                    place_ = Place::Params;
                }
                return;
            case TG_IDENT:
                if (last == Place::RefQuote) {
                    place_ = Place::RefLifetime;
                } else if (last == Place::Ref || last == Place::RefLifetime || last == Place::Pointer) {
                    Str text = token_record::text(token);
                    if (text == "mut" || (last == Place::Pointer && text == "const")) place_ = Place::NoBounds;
                }
                return;
            case TG_PUNCT: break;
            default: return;
        }
        switch (token_record::ch(token)) {
            case '&': place_ = Place::Ref; return;
            case '*': place_ = Place::Pointer; return;
            case '\'': place_ = last == Place::Ref ? Place::RefQuote : Place::Other; return;
            case '-':
                if (token_record::spacing(token) == TG_JOINT)
                    place_ = last == Place::Params ? Place::ReturnMinus : Place::Minus;
                return;
            case '<': ++angles_; return;
            case '>':
                if (last == Place::Minus) {
                    place_ = Place::NoBounds;
                } else if (last != Place::ReturnMinus && angles_ > 0) {
                    --angles_;
                }
                return;
            default: return;
        }
    }
    bool no_bounds() const { return place_ == Place::Ref || place_ == Place::RefLifetime || place_ == Place::NoBounds; }

private:
    // What the last token makes of the next place: `Ref` after `&`, `RefQuote`
    // and `RefLifetime` through the lifetime of `&'a`, `Pointer` after `*`,
    // `Params` after the item's parameters and `ReturnMinus` in the `->` that
    // follows them, `Minus` in any other `->`.
    enum class Place : std::uint8_t {
        Other,
        Ref,
        RefQuote,
        RefLifetime,
        Pointer,
        NoBounds,
        Params,
        Minus,
        ReturnMinus
    };

    // The depth of `<` around the place: the item's parameters are the first
    // parenthesized group outside them.
    std::size_t angles_ = 0;
    bool params_seen_ = false;
    Place place_ = Place::Other;
};

// The bound modifiers last appended (`for<'a>`, `async`, `const`, `[const]`,
// `~const`, `?`, `!`), held back until the next tree shows whether they
// belong inside the parentheses of a bound that follows them:
// `for<'a> (Fn(&'a u8) -> &'a dyn Tr) + Send` is no trait bound, while
// `(for<'a> Fn(&'a u8) -> &'a dyn Tr) + Send` is the bound as written.
class Modifiers {
public:
    // Holds `tree` (whose token is `token`) if it continues the modifiers;
    // otherwise appends the held ones and `tree` to `out`.
    void add(TokenTree&& tree, const tg_token& token, TokenStream& out) {
        if (!continues(token)) {
            // Whole modifiers may be followed by more (`for<'a> async`).
            if (state_ != State::Whole) flush(out);
            if (!starts(token)) {
                flush(out);
                out.push(toolgate::move(tree));
                return;
            }
        }
        held_.push(toolgate::move(tree));
    }

    // Appends the held modifiers to `into` when they are whole (no `for<`
    // left open).
    bool take_whole(TokenStream& into) {
        if (state_ != State::Whole) return false;
        flush(into);
        return true;
    }

    // Appends the held modifiers to `out`.
    void flush(TokenStream& out) {
        emit_held(held_, out);
        state_ = State::None;
        binder_ = Angles();
    }

private:
    // Whether `token` goes on with the held modifiers: the `<` after `for`,
    // or anything inside `for<...>`.
    bool continues(const tg_token& token) {
        if (state_ == State::AfterFor) {
            if (!is_punct(token, '<')) return false;
            state_ = State::Binder;
        } else if (state_ != State::Binder) {
            return false;
        }
        binder_.pass(token);
        if (binder_.top()) state_ = State::Whole;
        return true;
    }

    // Whether `token` begins a modifier, and the state after it.
    bool starts(const tg_token& token) {
        if (is_ident(token, "for")) {
            state_ = State::AfterFor;
            return true;
        }
        bool modifier = is_ident(token, "async") || is_ident(token, "const") || is_punct(token, '~') ||
                        is_punct(token, '?') || is_punct(token, '!') || is_const_brackets(token);
        if (modifier) state_ = State::Whole;
        return modifier;
    }

    static bool is_const_brackets(const tg_token& token) {
        if (token_record::kind(token) != TG_GROUP || token_record::delimiter(token) != TG_BRACKET) return false;
        const tg_token* inner = nullptr;
        return read_group(token, &inner) == 1 && is_ident(inner[0], "const");
    }

    enum class State : std::uint8_t { None, AfterFor, Binder, Whole };

    Vec<TokenTree> held_;
    State state_ = State::None;
    // The angle brackets of `for<...>`.
    Angles binder_;
};

// Appends the trees after `fn`. The compiler reads an invisible group from a
// proc macro as its bare tokens, so each fragment (an invisible group at the
// top level) goes back as its tokens unless they would then bind differently
// with their neighbours, which happens in two places only:
// - a type with bounds where a type without them goes (`&'static $t` with
//   `dyn Tr + Sync`; see Signature);
// - a type or path that ends in a `dyn`/`impl` type, ahead of `+` (`$b +
//   Send` with `Fn() -> &'static dyn Tr`, `Fn() -> $t + Send` with
//   `&'static dyn Tr`).
// Such a fragment goes back in parentheses, as one writes it by hand, with
// the modifiers of a bound (`for<'a> $b + Send` becomes `(for<'a> ...) +
// Send`); the groups inside it stay as they are, so its own fragments keep
// their meaning. Lifetimes, paths elsewhere, single trees and types where bounds
// may follow bind as they did. Expressions after `fn` stand in delimited
// groups (body, parameters, array lengths, braced const arguments), which
// pass whole; an unbraced expression fragment is taken as a const argument
// only when it is a literal, a `-` literal or a name, which bind with
// nothing, so no fragment needs braces.
class AfterFn {
public:
    AfterFn(IterImpl& cursor, TokenStream& out) : cursor_(cursor), out_(out) {}

    // Appends every tree the cursor still yields.
    void run() {
        for (Option<TokenTree> tree = next_tree(); tree; tree = next_tree()) {
            const tg_token* token = record(*tree);
            if (!is_invisible(*token)) {
                signature_.pass(*token);
                modifiers_.add(tree.take(), *token, out_);
                continue;
            }
            fragment(*token);
            while (!levels_.empty()) {
                Level& level = levels_.back();
                const tg_token& inner = level.tokens[level.pos++];
                // A level is left as soon as it is done, so that the top of
                // the stack always holds the token after the current one.
                if (level.pos == level.count) levels_.pop_discard();
                if (is_invisible(inner)) {
                    fragment(inner);
                    continue;
                }
                signature_.pass(inner);
                modifiers_.add(TokenTree(&inner), inner, out_);
            }
        }
        modifiers_.flush(out_);
    }

private:
    // The token as read with its stream, as every tree of the cursor is.
    static const tg_token* record(const TokenTree& tree) {
        if (const Group* group = tree.group()) return group->token();
        if (const Ident* ident = tree.ident()) return ident->token();
        if (const Punct* punct = tree.punct()) return punct->token();
        return tree.literal()->token();
    }

    // The next top-level tree: one looked at ahead first, then the cursor's.
    Option<TokenTree> next_tree() {
        if (ahead_used_ < ahead_.size()) return toolgate::move(ahead_[ahead_used_++]);
        while (!ahead_.empty()) ahead_.pop_discard();
        ahead_used_ = 0;
        return cursor_.next_unopened();
    }

    // Opens the invisible group `outer` for its tokens to follow, or appends
    // it in parentheses.
    void fragment(const tg_token& outer) {
        // A fragment forwarded whole through another macro is a group in a
        // group: the innermost one is the fragment.
        const tg_token* group = &outer;
        Level contents = Level::inside(*group);
        while (contents.count == 1 && is_invisible(contents.tokens[0])) {
            group = &contents.tokens[0];
            contents = Level::inside(*group);
        }
        bool type_with_bounds = signature_.no_bounds() && has_top_level_plus(contents);
        bool open_bound = !type_with_bounds && has_open_bound_list(contents) && plus_follows();
        if (!type_with_bounds && !open_bound) {
            if (contents.count != 0) levels_.push(Level(contents));
            return;
        }
        signature_.pass(*group);
        Group source = TokenTree(group).into_group();
        // A bound's modifiers go inside with it.
        TokenStream inside;
        if (!open_bound || !modifiers_.take_whole(inside)) modifiers_.flush(out_);
        inside.extend(source.stream());
        Group parens(Delimiter::Parenthesis, toolgate::move(inside));
        // Where the parentheses are needed, the compiler's `unused_parens`
        // may still call them unneeded; it leaves a macro's own tokens alone.
        parens.set_span(source.span().mixed_site());
        out_.push(toolgate::move(parens));
    }

    // Whether the token after the fragment being decided, invisible groups
    // opened, is a `+`; reads top-level trees ahead from the cursor as needed.
    bool plus_follows() {
        // Where the walk is: in the invisible groups it opened, then down the
        // levels being opened (level `at - 1` from its token `pos` on), then
        // the top-level trees.
        Vec<Level> opened;
        std::size_t at = levels_.size();
        std::size_t pos = at != 0 ? levels_[at - 1].pos : 0;
        std::size_t tree = ahead_used_;
        for (std::size_t steps = 0; steps < LOOK_AHEAD_DEPTH; ++steps) {
            const tg_token* next = nullptr;
            while (!next && !opened.empty()) {
                Level& level = opened.back();
                if (level.pos == level.count) {
                    opened.pop_discard();
                } else {
                    next = &level.tokens[level.pos++];
                }
            }
            while (!next && at != 0) {
                if (pos < levels_[at - 1].count) {
                    next = &levels_[at - 1].tokens[pos++];
                } else if (--at != 0) {
                    pos = levels_[at - 1].pos;
                }
            }
            if (!next) {
                if (tree == ahead_.size()) {
                    Option<TokenTree> read = cursor_.next_unopened();
                    if (!read || !ahead_.push(read.take())) return false;
                }
                next = record(ahead_[tree++]);
            }
            if (!is_invisible(*next)) return is_punct(*next, '+');
            opened.push(Level::inside(*next));
        }
        return false;
    }

    IterImpl& cursor_;
    TokenStream& out_;
    Signature signature_;
    Modifiers modifiers_;
    // The invisible groups being opened, innermost last; none is done.
    Vec<Level> levels_;
    // Top-level trees read ahead of the one being appended, and how many of
    // them have been taken since.
    Vec<TokenTree> ahead_;
    std::size_t ahead_used_ = 0;
};

}  // namespace

Result<TokenStream> insert_const(TokenStream item, Span const_span) {
    IterImpl cursor = iter::new_(toolgate::move(item));
    TokenStream out;
    // Qualifiers of the current run: `const` goes in front of them if `fn`
    // comes next.
    Vec<TokenTree> held;
    Qualifiers level = Qualifiers::Plain;

    for (Option<TokenTree> tree = cursor.next(); tree; tree = cursor.next()) {
        if (const Ident* ident = tree->ident()) {
            if (ident->text() == "fn") {
                out.push(Ident(Str("const"), const_span));
                emit_held(held, out);
                out.push(tree.take());
                // Only the tokens before `fn` needed opening: the fragments
                // after it keep their meaning.
                AfterFn(cursor, out).run();
                return out;
            }
            Qualifiers next = qualifiers::from_ident(*ident);
            if (next > level) {
                level = next;
                held.push(tree.take());
                continue;
            }
        } else if (tree->literal() && level == Qualifiers::Extern) {
            level = Qualifiers::ExternAbi;
            held.push(tree.take());
            continue;
        }
        level = Qualifiers::Plain;
        emit_held(held, out);
        out.push(tree.take());
    }
    return Error::new_(const_span, Str("only allowed on a fn item"));
}

}  // namespace constfn
}  // namespace toolgate
