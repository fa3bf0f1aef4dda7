#include "constfn.hpp"

#include "iter.hpp"
#include "move.hpp"
#include "vec.hpp"

namespace toolgate {

namespace qualifiers {
Qualifiers from_ident(const Ident& ident) {
    Str text = ident.text();
    if (text == "async") return Qualifiers::Async;
    if (text == "unsafe") return Qualifiers::Unsafe;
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

// Appends a tree from after `fn`. An invisible group coming back from a proc
// macro is read by the compiler as its bare tokens, which would split a macro
// fragment such as `$t:ty` = `dyn Tr + Sync` in `&'static $t`; so a fragment
// of several trees goes back in parentheses, which keep a type, a path or an
// expression whole, and a fragment of one tree (a block, a name) as that tree.
void push_after_fn(TokenTree tree, TokenStream& out) {
    while (tree.is_group(Delimiter::None)) {
        Group group = toolgate::move(tree).into_group();
        StreamIter trees = group.stream().into_iter();
        Option<TokenTree> first = trees.next();
        if (!first) return;
        if (trees.next()) {
            Group parens(Delimiter::Parenthesis, group.stream());
            parens.set_span(group.span());
            out.push(toolgate::move(parens));
            return;
        }
        tree = first.take();
    }
    out.push(toolgate::move(tree));
}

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
                // Only the tokens before `fn` needed reading: the fragments
                // after it keep their meaning.
                for (tree = cursor.next_unopened(); tree; tree = cursor.next_unopened()) {
                    push_after_fn(tree.take(), out);
                }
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
