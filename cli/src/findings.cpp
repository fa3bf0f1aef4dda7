/*
 * Turns the uses of the macros in a file into findings: what is wrong with how a use is written or
 * placed, and whether its selector is constant and so needless. For one use, `check_one` looks at
 * the form, parses the input, and runs the later checks only on a selector that parsed.
 * `check_uses` adds the selectors of enclosing uses, which narrow the compilers that count, while
 * `use_selector` wants just the parsed selector. Ranges are byte offsets into `text`, so the text,
 * the lexed file and the uses must belong together.
 */
#include "findings.hpp"

#include <algorithm>

#include "decide.hpp"
#include "macros/expand.hpp"
#include "selectors/expr.hpp"
#include "similar.hpp"
#include "source.hpp"
#include "tokens/iter.hpp"
#include "trees.hpp"
#include "version/date.hpp"

namespace toolgate::cli {
namespace {

// `text` with its ends trimmed and every run of white space made one space.
std::string collapse(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // A space is only noted here and written before the next other character, so blanks at
            // either end vanish: "  a \n b " becomes "a b".
            space = !out.empty();
        } else {
            if (space) out.push_back(' ');
            space = false;
            out.push_back(c);
        }
    }
    return out;
}

std::string_view slice(std::string_view text, Range range) {
    // The range must start within `text`, as `substr` throws otherwise, and must not end before it
    // starts, as the length is a difference.
    return text.substr(range.begin, range.end - range.begin);
}

// The bytes an error covers; the call-site span is the whole invocation.
Range error_range(const Error& error, const Use& use, const LexedFile& file) {
    std::optional<Range> begin = file.range(error.begin());
    std::optional<Range> end = file.range(error.end());
    Range range{begin ? begin->begin : use.invocation.begin, end ? end->end : use.invocation.end};
    // The two ends can come from different sources, one from a span and one from the invocation,
    // and so be out of order. The range then becomes empty at its start, which keeps it valid for
    // `slice`.
    if (range.end < range.begin) range.end = range.begin;
    return range;
}

// The keyword a word that starts no selector was likely meant to be:
// `stabel` for `stable`.
std::optional<std::string_view> similar_keyword(std::string_view word) {
    std::vector<std::string_view> keywords;
    for (const expr::Keyword& keyword : expr::KEYWORDS) keywords.emplace_back(keyword.text.data(), keyword.text.size());
    return similar_word(word, keywords);
}

Finding malformed(Error&& error, const Use& use, const LexedFile& file, std::string_view text, std::string selector) {
    Str message = error.message();
    Finding finding{Lint::Malformed,
                    std::string(message.data(), message.size()),
                    use.name,
                    std::move(selector),
                    error_range(error, use, file),
                    "",
                    {}};
    // The guess is made only when the whole message is the keyword list; the finding's range then
    // gives the word to compare with the keywords.
    if (finding.message == std::string_view(expr::KEYWORD_LIST.str().data(), expr::KEYWORD_LIST.str().size()))
        if (std::optional<std::string_view> similar = similar_keyword(slice(text, finding.range)))
            finding.notes.push_back("help: did you mean `" + std::string(*similar) + "`?");
    return finding;
}

// The source text of `attr`'s selector: up to the token after it.
std::string attr_selector_text(const Use& use, const LexedFile& file, std::string_view text) {
    // Parses a clone, so that the use's own input is still whole for the readers that come after.
    IterImpl cursor = iter::new_(use.input.clone());
    Range range = use.inside;
    if (expr::parse(cursor).ok()) {
        // For `attr(since(1.70), inline)` the next token is the comma, so the text is
        // `since(1.70)`. When the selector does not parse or nothing follows it, the range stays
        // all that is inside the parentheses.
        if (const TokenTree* next = cursor.peek())
            if (std::optional<Range> at = file.range(next->span())) range.end = at->begin;
    }
    return collapse(slice(text, range));
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The indentation of the line `offset` is on, when only blanks precede it.
std::optional<std::string_view> indentation(std::string_view text, std::size_t offset) {
    std::size_t start = offset;
    while (start > 0 && is_blank(text[start - 1])) --start;
    // Something other than blanks stands before `offset` on its line. At the very start of the
    // text the result is an empty string, not nothing, so the attribute still counts as being on
    // its own line.
    if (start > 0 && text[start - 1] != '\n') return std::nullopt;
    return text.substr(start, offset - start);
}

// The attributes of `attr(S, a, b(..), c = "x")` in their source text: the
// trees after the selector's comma, split at top-level commas. An empty
// element, or one that is not `PATH`, `PATH(...)`, `PATH = VALUE`, is a
// malformed list, with the byte where it goes wrong in `bad`.
bool attribute_list(const Use& use, const LexedFile& file, std::string_view text, std::vector<std::string>& out,
                    std::size_t& bad) {
    IterImpl cursor = iter::new_(use.input.clone());
    // Input that does not parse, or has no comma after the selector, is not a fault of the list:
    // the result is true and `out` stays empty.
    if (!expr::parse(cursor).ok()) return true;
    std::vector<TokenTree> rest;
    while (const TokenTree* next = cursor.peek()) {
        rest.push_back(next->clone());
        cursor.next();
    }
    if (rest.empty() || !rest[0].is_punct(',')) return true;
    auto start = [&](const TokenTree& tree) { return file.range(tree.span()).value_or(use.inside).begin; };
    auto finish = [&](const TokenTree& tree) { return file.range(tree.span()).value_or(use.inside).end; };
    // Index 0 is the comma after the selector, so the first element starts at 1. Each round
    // handles the trees from `i` up to the next top-level comma at `j`; commas inside a group are
    // part of one tree and do not split.
    std::size_t i = 1;
    while (i < rest.size()) {
        std::size_t j = i;
        while (j < rest.size() && !rest[j].is_punct(',')) ++j;
        // For `a,,b` the second element is empty, and `bad` is the start of the second comma. A
        // single comma at the end is accepted, because `i` has then reached the end and the loop
        // stops.
        if (j == i) {
            bad = start(rest[j]);
            return false;
        }
        // PATH: [::] ident (:: ident)*
        std::size_t k = i;
        // `::` comes as two separate puncts, and both must lie before `j` so that the path does
        // not run into the next element.
        auto path_sep = [&](std::size_t at) {
            return at + 1 < j && rest[at].is_punct(':') && rest[at + 1].is_punct(':');
        };
        if (path_sep(k)) k += 2;
        bool path = k < j && rest[k].ident();
        if (path) ++k;
        while (path && path_sep(k) && k + 2 < j && rest[k + 2].ident()) k += 3;
        // `k` is now just past the path. The element may end there, have exactly one group left as
        // in `b(..)`, or go on with `=` and at least one more tree, so `c =` alone is malformed.
        bool well_formed = path && (k == j || (k + 1 == j && rest[k].group()) || (rest[k].is_punct('=') && k + 1 < j));
        if (!well_formed) {
            // Points at the first tree when there is no path, at the tree after the group in
            // `b(..) d`, and otherwise at the tree right after the path.
            bad = start(rest[!path ? i : rest[k].group() && k + 1 < j ? k + 1 : k]);
            return false;
        }
        std::size_t from = start(rest[i]);
        // Copied from the source in one piece, first tree to last, so the spacing inside the
        // element stays as written.
        out.emplace_back(text.substr(from, finish(rest[j - 1]) - from));
        i = j + 1;
    }
    return true;
}

// The selectors enclosing a use, and how the message names them: "`since(1.80)`".
struct Enclosing {
    // Points into the vector that `check_uses` holds, which must outlive this and must not grow
    // meanwhile.
    std::vector<const Expr*> selectors;
    std::string named;
};

std::string message_for(Constancy constancy, MacroForm form, const std::string& selector, std::optional<Msrv> minimum,
                        const std::string& enclosing) {
    // Callers rule out `Varies` first; it would read as "always false" here.
    bool always_true = constancy == Constancy::AlwaysTrue;
    std::string message = "`" + selector + "` is always " + (always_true ? "true" : "false") + " on every compiler";
    if (minimum) message += " at or after " + display_msrv(*minimum) + ", the minimum supported release,";
    if (!enclosing.empty()) message += " where the enclosing " + enclosing + " holds";
    // With a minimum and no enclosing selector the message ends in the comma after "release",
    // which has to go before the colon that follows.
    if (message.back() == ',') message.pop_back();
    switch (form) {
        case MacroForm::Selector: message += always_true ? ": the gate can go" : ": the gated item is dead code"; break;
        case MacroForm::Attr:
            message += always_true ? ": the condition can go" : ": the attribute never applies";
            break;
        case MacroForm::Cfg: message += ": the check can go"; break;
    }
    return message;
}

// The edits that drop an always-true condition and keep what it guards.
void fix_always_true(Finding& finding, const Use& use, MacroForm form, bool insert_const,
                     const std::vector<std::string>& attributes, std::string_view text) {
    switch (form) {
        case MacroForm::Cfg:
            finding.help = "replace the check with `true`";
            finding.edits.push_back(Edit{use.invocation, "true"});
            return;
        case MacroForm::Selector:
            finding.help = "remove the gate";
            finding.edits.push_back(Edit{removal(text, use.invocation), ""});
            return;
        case MacroForm::Attr: break;
    }
    if (insert_const) {
        // `const` can be put only before a plain `fn`. For other kinds of item the finding keeps
        // no help and no edit.
        if (use.item != ItemKind::Fn) return;
        finding.help = "make the function `const` without the condition";
        finding.edits.push_back(Edit{removal(text, use.invocation), ""});
        // The range is empty, so this edit inserts text and replaces nothing; it goes with the
        // edit above that removes the attribute, and one without the other would change what the
        // code means.
        finding.edits.push_back(Edit{Range{use.const_position, use.const_position}, "const "});
        return;
    }
    // The list is empty when it was malformed, since `read_use` clears it then, and no fix is
    // offered.
    if (attributes.empty()) return;
    std::optional<std::string_view> indent = indentation(text, use.invocation.begin);
    std::string replacement;
    for (const std::string& attribute : attributes) {
        // An attribute alone on its line is replaced by one line for each kept attribute, at the
        // same indentation; the first takes the old place and needs none. With four blanks before
        // `#[attr(S, a, b)]` the result is `#[a]`, a new line, four blanks and `#[b]`. Where other
        // code comes first on the line, they are joined by spaces.
        if (!replacement.empty()) replacement += indent ? "\n" + std::string(*indent) : std::string(" ");
        replacement += (use.inner_attribute ? "#![" : "#[") + attribute + "]";
    }
    finding.help = "keep the attributes without the condition";
    finding.edits.push_back(Edit{use.invocation, replacement});
}

// The place names of the items attribute macros cannot stand on.
const char* placement_name(ItemKind item) {
    switch (item) {
        case ItemKind::Field: return "a field";
        case ItemKind::Variant: return "an enum variant";
        case ItemKind::Arm: return "a match arm";
        case ItemKind::Param: return "a function parameter";
        // A null pointer tells `rejected_forms` that the kind of item is no reason for a finding.
        default: return nullptr;
    }
}

// What every compiler rejects about how a use is written or where it
// stands, in the compiler's words: a path naming no macro, the key-value
// form, a field or an arm, an inner attribute.
std::vector<Finding> rejected_forms(const Use& use, std::string_view text) {
    std::string path(slice(text, use.path));
    auto finding = [&](Lint lint, std::string message, Range range, std::vector<std::string> notes,
                       std::string label = "") {
        Finding f{lint, std::move(message), use.name, "", range, "", {}};
        f.notes = std::move(notes);
        f.label = std::move(label);
        return f;
    };
    // This case and the two after it return a single finding at once, and `check_one` stops at the
    // same three. The later two are collected, so an inner attribute on a field would give both.
    if (use.unknown) {
        // The name is the tail of the path. For `toolgate::sinc`, 14 bytes with a name of 4, it
        // starts 10 bytes in; what comes before is `toolgate::`, trimmed to `toolgate` below. The
        // `min` keeps the position from falling before the path when the name is longer than it.
        std::size_t name_at = use.path.end - std::min(use.path.end - use.path.begin, use.name.size());
        std::string crate(slice(text, Range{use.path.begin, name_at}));
        while (!crate.empty() && (crate.back() == ':' || crate.back() == ' ')) crate.pop_back();
        if (crate.compare(0, 2, "::") == 0) crate.erase(0, 2);
        std::vector<std::string_view> names(macro_names().begin(), macro_names().end());
        std::vector<std::string> notes;
        if (std::optional<std::string_view> similar = similar_word(use.name, names))
            notes.push_back("help: did you mean `" + std::string(*similar) + "`?");
        return {finding(Lint::UnknownMacro, "cannot find `" + use.name + "` in `" + crate + "`",
                        Range{name_at, use.path.end}, std::move(notes),
                        "could not find `" + use.name + "` in `" + crate + "`")};
    }
    if (use.function_as_attribute)
        return {finding(Lint::Misplaced, "expected attribute, found macro `" + path + "`", use.path,
                        {"help: `" + path +
                         "!(...)` is an expression, `true` or `false`; gate an item with one of "
                         "the attribute macros instead"},
                        "not an attribute")};
    if (use.key_value)
        return {finding(Lint::KeyValue, "key-value macro attributes are not supported", use.invocation,
                        {"help: write the selector in parentheses: `#[" + path + "(...)]`"})};
    std::vector<Finding> found;
    if (const char* place = placement_name(use.item))
        found.push_back(finding(Lint::Misplaced, "expected non-macro attribute, found attribute macro `" + path + "`",
                                use.path,
                                {std::string("note: attribute macros stand only on items, so every compiler "
                                             "rejects one on ") +
                                     place,
                                 "help: gate the whole item instead"},
                                "not a non-macro attribute"));
    if (use.inner_attribute)
        found.push_back(finding(Lint::InnerAttribute, "inner macro attributes are unstable", use.path,
                                {"note: stable and beta compilers reject it, nightlies unless the crate enables "
                                 "`#![feature(custom_inner_attributes)]`",
                                 "help: put the attribute on the item from outside, or on the items inside"}));
    return found;
}

// The dates in a selector that are no day of the calendar, each with its
// cause: `2025-02-30` ("February 2025 has 28 days"), month or day 0.
std::vector<Finding> impossible_dates(const Use& use, const LexedFile& file) {
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    std::vector<Finding> found;
    auto number = [](const TokenTree& tree) -> std::optional<unsigned> {
        const Literal* literal = tree.literal();
        if (!literal) return std::nullopt;
        Str text = literal->text();
        // At most four digits are taken, so the value cannot overflow. A suffix or an underscore
        // makes the literal no number here, while a leading zero is fine: `06` gives 6.
        if (text.size() == 0 || text.size() > 4) return std::nullopt;
        unsigned value = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text.data()[i] < '0' || text.data()[i] > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(text.data()[i] - '0');
        }
        return value;
    };
    for_each_sequence(use.input, Groups::All, [&](const Trees& t) {
        // A date is five trees in a row, as in `2019`, `-`, `06`, `-`, `01`, so the window stops
        // four short of the end.
        for (std::size_t i = 0; i + 4 < t.size(); ++i) {
            if (!is_punct(t, i + 1, '-') || !is_punct(t, i + 3, '-')) continue;
            std::optional<unsigned> year = number(t[i]), month = number(t[i + 2]), day = number(t[i + 4]);
            // A month above 12 or a day above 31 gets no finding here. The limit, with month 0
            // handled below, also keeps the index into `kMonths` within its twelve names.
            if (!year || !month || !day || *month > 12 || *day > 31) continue;
            std::string cause;
            if (*month == 0) {
                cause = "there is no month 0";
            } else if (*day == 0) {
                cause = "there is no day 0";
            } else {
                // For `2023-02-29` the month has 28 days, and as 29 is more, the cause reads
                // "February 2023 has 28 days".
                unsigned days = date::days_in_month(*year, *month);
                if (*day <= days) continue;
                cause = std::string(kMonths[*month - 1]) + " " + std::to_string(*year) + " has " +
                        std::to_string(days) + " days";
            }
            std::optional<Range> first = file.range(t[i].span()), last = file.range(t[i + 4].span());
            Range range = first && last ? Range{first->begin, last->end} : use.invocation;
            found.push_back(Finding{Lint::ImpossibleDate,
                                    "this date is no day of the calendar: " + cause,
                                    use.name,
                                    "",
                                    range,
                                    "",
                                    {},
                                    {"note: the macro compares it as numbers all the same, so the gate decides by "
                                     "a day that never comes"}});
        }
    });
    return found;
}

// The selector of a selector attribute as its macro reads it: its own name,
// then a parenthesized group around non-empty arguments.
std::string selector_text(const Use& use, std::string_view text) {
    std::string args = collapse(slice(text, use.inside));
    // The name `since` with `1.70` inside gives `since(1.70)`; with nothing inside, the name
    // stands alone, as for `stable`.
    return args.empty() ? use.name : use.name + "(" + args + ")";
}

// A use's input read as its macro reads it: the selector as written and
// parsed, and for `attr` what it does.
struct Read {
    std::string selector;
    Option<Expr> parsed;  // empty when the macro rejects the input
    bool insert_const = false;
    std::vector<std::string> attributes;  // `attr`'s, when the compiler would read them
};

// Reads the use's input, with the findings about what the macro rejects or
// what the compiler rejects where the selector holds.
Read read_use(const Use& use, MacroForm form, const LexedFile& file, std::string_view text,
              std::vector<Finding>& findings) {
    Read read;
    auto finding = [&](Lint lint, std::string message, Range range) {
        // Copies `read.selector` as it is at the moment of the call, so each form must set the
        // selector's text before it reports anything.
        findings.push_back(Finding{lint, std::move(message), use.name, read.selector, range, "", {}});
    };
    auto take = [&](auto result) {
        if (result.ok())
            read.parsed = result.take();
        else
            findings.push_back(malformed(result.take_error(), use, file, text, read.selector));
    };
    switch (form) {
        case MacroForm::Selector:
            read.selector = selector_text(use, text);
            // The reader gets a clone because `impossible_dates` goes through `use.input` again
            // later.
            take(expand::read_attribute_selector(Str(use.name.data(), use.name.size()), use.input.clone()));
            return read;
        case MacroForm::Cfg:
            read.selector = collapse(slice(text, use.inside));
            take(expand::read_selector(use.input.clone()));
            return read;
        case MacroForm::Attr: break;
    }
    read.selector = attr_selector_text(use, file, text);
    Result<AttrArgs> args = attr::parse(use.input.clone());
    if (!args.ok()) {
        findings.push_back(malformed(args.take_error(), use, file, text, read.selector));
        return read;
    }
    read.insert_const = args.value().action.kind() == AttrAction::Kind::InsertConst;
    read.parsed = std::move(args.value().selector);
    std::size_t bad = use.inside.begin;
    // A bad list does not stop the checks: `parsed` stays set, so the selector is still tested for
    // being constant, just without an edit.
    if (!read.insert_const && !attribute_list(use, file, text, read.attributes, bad)) {
        read.attributes.clear();  // no fix from a list the compiler rejects
        finding(Lint::MalformedAttrList,
                "malformed attribute list: where `" + read.selector + "` holds, the compiler rejects it",
                Range{bad, bad + 1});
    }
    // Fields, variants, arms and parameters are not named here because `rejected_forms` already
    // reports them by their place, as `placement_findings` does for statements and expressions.
    bool not_a_fn = use.item == ItemKind::FileModule || use.item == ItemKind::MacroCall || use.item == ItemKind::Other;
    if (read.insert_const && not_a_fn)
        finding(Lint::ConstOnNonFn,
                "`const` goes only on a `fn`: where `" + read.selector + "` holds, the compiler rejects this item",
                use.invocation);
    if (read.insert_const && use.item == ItemKind::ConstFn)
        finding(Lint::ConstOnConstFn,
                "the function is `const` already: where `" + read.selector +
                    "` holds, the compiler rejects the second `const`",
                use.invocation);
    return read;
}

// What stable compilers reject, or what goes wrong, about where an
// attribute use stands.
void placement_findings(const Use& use, MacroForm form, const std::string& selector, const CrateTraits& traits,
                        std::vector<Finding>& findings) {
    // A `cfg!` use is an expression and not an attribute, so none of these places concern it.
    if (form == MacroForm::Cfg) return;
    auto finding = [&](Lint lint, std::string message, std::vector<std::string> notes = {}) {
        findings.push_back(
            Finding{lint, std::move(message), use.name, selector, use.invocation, "", {}, std::move(notes)});
    };
    if (traits.clippy_msrv && form == MacroForm::Selector && use.item == ItemKind::MacroCall)
        finding(Lint::OnMacroCall,
                "the compiler drops attributes on a macro call, so with `clippy-msrv` the mark for clippy never "
                "reaches the items this macro produces",
                {"help: gate or mark the items inside the macro instead"});
    if (use.item == ItemKind::FileModule)
        finding(Lint::FileModule,
                "stable compilers reject attribute macros on a module declared without a body (`mod name;`): gate "
                "the items inside the module instead");
    if (use.item == ItemKind::Statement || use.item == ItemKind::Expression)
        finding(Lint::OnStatement, std::string("custom attributes cannot be applied to ") +
                                       (use.item == ItemKind::Statement ? "statements" : "expressions") +
                                       ": stable compilers reject attribute macros here; gate an item instead");
    // Empty when no attribute above expands first. A name other than `test` gets the wording about
    // derived code.
    if (!use.expanded_first.empty()) {
        std::string above = "`#[" + use.expanded_first + "]`";
        finding(Lint::BelowDeriveOrTest,
                above + " stands above this attribute and expands first: " +
                    (use.expanded_first == "test"
                         ? "the test harness never sees what this attribute does"
                         : "where the item is removed or changed, the derived code does not follow") +
                    "; move this attribute above " + above);
    }
}

// The finding of a selector that holds everywhere or nowhere at or after
// `minimum` (inside the enclosing selectors), with its fix.
std::optional<Finding> constancy_finding(const Use& use, MacroForm form, const Read& read, std::string_view text,
                                         std::optional<Msrv> minimum, const Enclosing& enclosing,
                                         const CrateTraits& traits) {
    const Expr& parsed = *read.parsed;
    // The selector is first judged alone, and a missing minimum counts as release 0.0. The
    // enclosing selectors come in only when that gives `Varies`, so the message names them just
    // when the result depends on them.
    Constancy constancy = decide(parsed, minimum.value_or(Msrv{0, 0}));
    bool inside = constancy == Constancy::Varies && !enclosing.selectors.empty();
    // Judges another release in the same way, with or without the enclosing selectors, so that the
    // answer for the older release below can be compared with this one.
    auto at = [&](Msrv release) {
        return inside ? decide_within(parsed, enclosing.selectors, release) : decide(parsed, release);
    };
    if (inside) constancy = at(minimum.value_or(Msrv{0, 0}));
    if (constancy == Constancy::Varies) return std::nullopt;
    bool always_true = constancy == Constancy::AlwaysTrue;
    Finding finding{always_true ? Lint::AlwaysTrue : Lint::AlwaysFalse,
                    message_for(constancy, form, read.selector, minimum, inside ? enclosing.named : ""),
                    use.name,
                    read.selector,
                    use.invocation,
                    "",
                    {}};
    std::optional<Msrv> older = traits.older_rust_version;
    // With a minimum of 1.70 and an older release of 1.60, `since(1.65)` is always true from 1.70
    // but not from 1.60. The finding then gets this note instead of an edit, because removing the
    // gate has to wait. An always-false selector gets neither.
    if (always_true && minimum && older && at(*older) != Constancy::AlwaysTrue)
        finding.notes.push_back("help: clippy lints by the crate's own " + display_msrv(*older) +
                                ", where this does not always hold: raise `rust-version` to " + display_msrv(*minimum) +
                                " first, then the gate can go");
    else if (always_true && !use.in_cfg_attr)
        fix_always_true(finding, use, form, read.insert_const, read.attributes, text);
    return finding;
}

std::vector<Finding> check_one(Use& use, const LexedFile& file, std::string_view text, std::optional<Msrv> minimum,
                               const Enclosing& enclosing, const CrateTraits& traits) {
    std::vector<Finding> findings = rejected_forms(use, text);
    // In these cases the input is not read at all. A misplaced or inner attribute does go on, so
    // its selector is still checked.
    if (use.unknown || use.key_value || use.function_as_attribute || use.templated) return findings;
    MacroForm form = macro_form(use.name);
    Read read = read_use(use, form, file, text, findings);
    // The steps below need a parsed selector, and `constancy_finding` dereferences it without a
    // test; the reason it is missing is in `findings` already.
    if (!read.parsed) return findings;
    for (Finding& date : impossible_dates(use, file)) findings.push_back(std::move(date));
    placement_findings(use, form, read.selector, traits, findings);
    if (std::optional<Finding> constant = constancy_finding(use, form, read, text, minimum, enclosing, traits))
        findings.push_back(std::move(*constant));
    // Findings that start at the same byte keep the order in which they were added, so a placement
    // finding comes before the constancy one, as both may cover the whole invocation.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.range.begin < b.range.begin; });
    return findings;
}

}  // namespace

std::vector<Finding> check_use(Use& use, const LexedFile& file, std::string_view text, std::optional<Msrv> minimum) {
    // The use is judged alone: with no enclosing selectors, a gate that is constant only inside a
    // gated module is not reported as constant.
    return check_one(use, file, text, minimum, Enclosing{}, CrateTraits{});
}

std::vector<Finding> check_uses(std::vector<Use>& uses, const LexedFile& file, std::string_view text,
                                std::optional<Msrv> minimum, const CrateTraits& traits) {
    // The selectors of the uses that enclose others, read once; a malformed
    // one encloses nothing.
    std::vector<Option<Expr>> selectors(uses.size());
    for (const Use& use : uses)
        for (std::size_t e : use.enclosing) {
            if (selectors[e]) continue;
            Result<Expr> expr = expand::read_attribute_selector(Str(uses[e].name.data(), uses[e].name.size()),
                                                                uses[e].input.clone());
            if (expr.ok()) selectors[e] = expr.take();
        }
    std::vector<Finding> findings;
    for (Use& use : uses) {
        Enclosing enclosing;
        // With two enclosing gates, `named` becomes "`since(1.80)` and `nightly`", and the
        // selector is judged where both hold.
        for (std::size_t e : use.enclosing) {
            if (!selectors[e]) continue;
            enclosing.selectors.push_back(&*selectors[e]);
            if (!enclosing.named.empty()) enclosing.named += " and ";
            enclosing.named += "`" + selector_text(uses[e], text) + "`";
        }
        // The order is that of `uses`; sorting by position happens only within one use.
        for (Finding& finding : check_one(use, file, text, minimum, enclosing, traits))
            findings.push_back(std::move(finding));
    }
    return findings;
}

std::optional<UseSelector> use_selector(const Use& use, const LexedFile& file, std::string_view text) {
    // A use in a form that compilers reject gives nothing, even if its selector would parse.
    if (use.templated || !rejected_forms(use, text).empty()) return std::nullopt;
    std::vector<Finding> rejected;
    // Findings from reading are dropped here. They do not matter as long as the selector parsed,
    // so an `attr` with a malformed list still gives its selector.
    Read read = read_use(use, macro_form(use.name), file, text, rejected);
    if (!read.parsed) return std::nullopt;
    return UseSelector{read.parsed.take(), std::move(read.selector)};
}

}  // namespace toolgate::cli
