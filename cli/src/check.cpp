#include "check.hpp"

#include "attr.hpp"
#include "decide.hpp"
#include "expand.hpp"
#include "expr.hpp"
#include "iter.hpp"

namespace toolgate::cli {
namespace {

// `text` with its ends trimmed and every run of white space made one space.
std::string collapse(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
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
    return text.substr(range.begin, range.end - range.begin);
}

// The bytes an error covers; the call-site span is the whole invocation.
Range error_range(const Error& error, const Use& use, const LexedFile& file) {
    std::optional<Range> begin = file.range(error.begin());
    std::optional<Range> end = file.range(error.end());
    Range range{begin ? begin->begin : use.invocation.begin, end ? end->end : use.invocation.end};
    if (range.end < range.begin) range.end = range.begin;
    return range;
}

Finding malformed(Error&& error, const Use& use, const LexedFile& file, std::string selector) {
    Str message = error.message();
    return Finding{FindingKind::Malformed, std::string(message.data(), message.size()), use.name,
                   std::move(selector), error_range(error, use, file)};
}

enum class Form { Selector, Attr, Cfg };

Form form_of(const std::string& name) {
    return name == "attr" ? Form::Attr : name == "cfg" ? Form::Cfg : Form::Selector;
}

// The source text of `attr`'s selector: up to the token after it.
std::string attr_selector_text(const Use& use, const LexedFile& file, std::string_view text) {
    IterImpl cursor = iter::new_(use.input.clone());
    Range range = use.inside;
    if (expr::parse(cursor).ok()) {
        if (const TokenTree* next = cursor.peek())
            if (std::optional<Range> at = file.range(next->span())) range.end = at->begin;
    }
    return collapse(slice(text, range));
}

std::string message_for(Constancy constancy, Form form, const std::string& selector,
                        std::optional<Msrv> minimum) {
    bool always_true = constancy == Constancy::AlwaysTrue;
    std::string message = "`" + selector + "` is always " + (always_true ? "true" : "false") + " on every compiler";
    if (minimum) message += " at or after " + display_msrv(*minimum) + ", the minimum supported release";
    switch (form) {
        case Form::Selector: message += always_true ? ": the gate can go" : ": the gated item is dead code"; break;
        case Form::Attr: message += always_true ? ": the condition can go" : ": the attribute never applies"; break;
        case Form::Cfg: message += ": the check can go"; break;
    }
    return message;
}

}  // namespace

const char* kind_name(FindingKind kind) {
    switch (kind) {
        case FindingKind::Malformed: return "malformed";
        case FindingKind::AlwaysTrue: return "always_true";
        case FindingKind::AlwaysFalse: return "always_false";
        case FindingKind::Unreadable: break;
    }
    return "unreadable";
}

std::optional<Finding> check_use(Use& use, const LexedFile& file, std::string_view text,
                                 std::optional<Msrv> minimum) {
    if (use.templated) return std::nullopt;
    Form form = form_of(use.name);
    std::string selector;
    Option<Expr> parsed;
    switch (form) {
        case Form::Selector: {
            // As the selector attributes read it: their own name, then a
            // parenthesized group around non-empty arguments.
            std::string_view args = slice(text, use.inside);
            selector = collapse(args).empty() ? use.name : use.name + "(" + collapse(args) + ")";
            Result<Expr> expr =
                expand::read_attribute_selector(Str(use.name.data(), use.name.size()), std::move(use.input));
            if (!expr.ok()) return malformed(expr.take_error(), use, file, selector);
            parsed = expr.take();
            break;
        }
        case Form::Attr: {
            selector = attr_selector_text(use, file, text);
            Result<AttrArgs> args = attr::parse(std::move(use.input));
            if (!args.ok()) return malformed(args.take_error(), use, file, selector);
            parsed = std::move(args.value().selector);
            break;
        }
        case Form::Cfg: {
            selector = collapse(slice(text, use.inside));
            Result<Expr> expr = expand::read_selector(std::move(use.input));
            if (!expr.ok()) return malformed(expr.take_error(), use, file, selector);
            parsed = expr.take();
            break;
        }
    }
    Constancy constancy = decide(*parsed, minimum.value_or(Msrv{0, 0}));
    if (constancy == Constancy::Varies) return std::nullopt;
    return Finding{constancy == Constancy::AlwaysTrue ? FindingKind::AlwaysTrue : FindingKind::AlwaysFalse,
                   message_for(constancy, form, selector, minimum), use.name, selector, use.invocation};
}

}  // namespace toolgate::cli
