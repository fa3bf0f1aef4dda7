// The selector parser's state, shared by the two sources that define its
// steps: expr.cpp reads each selector's keyword and its leaf, list.cpp the
// parentheses and commas of `not`, `any` and `all`. Both are on every
// invocation's path and built at -O1; split so that neither is a long unit
// to compile.
#ifndef TOOLGATE_PARSER_HPP
#define TOOLGATE_PARSER_HPP

#include "diagnostics/error.hpp"
#include "diagnostics/result.hpp"
#include "host/host.hpp"
#include "selectors/expr.hpp"
#include "selectors/leaf.hpp"
#include "support/vec.hpp"
#include "tokens/iter.hpp"

namespace toolgate {
namespace expr {

// A `not`, `any` or `all` whose parentheses are being read.
struct Frame {
    IterImpl inner;
    Expr::Index node;
};

// Builds the tree in pre-order. A selector nested in `not(...)`, `any(...)`
// or `all(...)` is read by pushing a frame for the enclosing group instead of
// recursing, in the same order of token reads as the recursive grammar.
class Parser {
public:
    explicit Parser(IterImpl& outer) : outer_(outer) {}

    Result<Vec<Expr::Node>> run();

private:
    IterImpl& cursor() { return frames_.empty() ? outer_ : frames_.back().inner; }

    Expr::Index parent() { return frames_.empty() ? Expr::NO_PARENT : frames_.back().node; }

    // The later steps index the nodes and frames, so a node or frame that
    // could not be stored ends the parse (the entry then reports the lack
    // of memory), as does a tree of more nodes than an index can number.
    static Error out_of_memory() { return Error::new_(Span::call_site(), "out of memory"); }

    Result<bool> push_leaf(leaf::Leaf leaf);
    // Reads one selector's keyword and what it needs at once. True when the
    // selector is complete; false when a frame was opened and its first
    // selector is due.
    Result<bool> begin_selector();
    // Reads the parentheses after a `not`, `any` or `all` and opens their
    // frame. True when the list is empty, and so complete.
    Result<bool> open_list(Expr::Kind kind, const Ident& keyword, IterImpl& in);
    // The step after a selector inside the innermost frame. True when that
    // frame's selector is now complete; false when another selector is due.
    Result<bool> after_child();
    // Completes the innermost frame's selector; true, for the callers.
    bool close_frame();

    IterImpl& outer_;
    Vec<Expr::Node> nodes_;
    Vec<Frame> frames_;
};

}  // namespace expr
}  // namespace toolgate

#endif
