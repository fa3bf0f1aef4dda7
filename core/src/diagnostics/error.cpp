/*
 * Builds errors from a message and two spans, and renders them as tokens that make the compiler
 * report them. The factories all end in new2, whose result owns its message as Text; the group
 * ones first reduce the group to two spans. Rendering turns the message into a string literal and
 * hands it with both spans to compile_error_call.
 */
#include "diagnostics/error.hpp"

#include "diagnostics/result.hpp"
#include "support/check.hpp"
#include "support/move.hpp"

namespace toolgate {

Error Error::new_(Span span, Str message) {
    return new2(span, span, message);
}

Error Error::new_(Span span, Text&& message) {
    return new2(span, span, toolgate::move(message));
}

Error Error::new2(Span begin, Span end, Str message) {
    return Error(begin, end, Text(message));
}

Error Error::new2(Span begin, Span end, Text&& message) {
    return Error(begin, end, toolgate::move(message));
}

namespace {

// The range of a group's contents, its top-level trees taken as they are
// (invisible groups inside are not opened): the first tree's span to the last
// tree's span, or the whole group when it is empty.
struct Range {
    Span begin;
    Span end;
};

// For contents `a , b` this gives the spans of `a` and `b`; for a lone `a`, that span twice.
Range contents_range(const Group& group) {
    StreamIter trees = group.stream().into_iter();
    Option<TokenTree> first = trees.next();
    if (!first) {
        Span whole = group.span();
        return Range{whole, whole};
    }
    Span begin = first->span();
    Span end = begin;
    for (Option<TokenTree> tree = trees.next(); tree; tree = trees.next()) end = tree->span();
    return Range{begin, end};
}

}  // namespace

Error Error::group(Group group, Str message) {
    Range range = contents_range(group);
    return new2(range.begin, range.end, message);
}

Error Error::group(Group group, Text&& message) {
    Range range = contents_range(group);
    return new2(range.begin, range.end, toolgate::move(message));
}

namespace {

void push_punct(TokenStream& out, char ch, Spacing spacing, Span span) {
    Punct punct(ch, spacing);
    punct.set_span(span);
    out.push(toolgate::move(punct));
}

}  // namespace

TokenStream compile_error_call(Span begin, Span end, Literal message) {
    TokenStream out;
    Span root = begin.path_root();
    // Joint ties this colon to the next one, so that the pair reads as a single `::`; the second
    // is Alone because an identifier follows.
    push_punct(out, ':', Spacing::Joint, root);
    push_punct(out, ':', Spacing::Alone, root);
    out.push(Ident(Str("core"), begin));
    push_punct(out, ':', Spacing::Joint, begin);
    push_punct(out, ':', Spacing::Alone, begin);
    out.push(Ident(Str("compile_error"), begin));
    push_punct(out, '!', Spacing::Alone, begin);
    // The literal gets its span before it is moved into the group; the group's own span is set
    // separately below.
    message.set_span(end);
    Group braces(Delimiter::Brace, TokenStream(TokenTree(toolgate::move(message))));
    braces.set_span(end);
    out.push(toolgate::move(braces));
    return out;
}

// Filling the Option is what makes ok() false.
Result<void>::Result(Error&& error) : error_(toolgate::move(error)) {}

Error Result<void>::take_error() {
    TOOLGATE_ASSERT(!ok(), "the error of an ok Result");
    return error_.take();
}

TokenStream Error::into_compile_error() && {
    Error used_up(toolgate::move(*this));  // the rendering consumes the error
    return compile_error_call(used_up.begin_, used_up.end_, Literal::string(used_up.message_));
}

}  // namespace toolgate
