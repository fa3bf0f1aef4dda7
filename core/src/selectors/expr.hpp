// Parsed selectors and their evaluation against a compiler version.
#ifndef TOOLGATE_EXPR_HPP
#define TOOLGATE_EXPR_HPP

#include "support/base.hpp"

#include "diagnostics/error.hpp"
#include "diagnostics/result.hpp"
#include "support/move.hpp"
#include "support/vec.hpp"
#include "tokens/iter.hpp"
#include "version/bound.hpp"
#include "version/compiler.hpp"
#include "version/date.hpp"
#include "version/release.hpp"

namespace toolgate {

class Expr;

namespace expr {
// Reads exactly one selector; the cursor then stands after it.
Result<Expr> parse(IterImpl& cursor);
}  // namespace expr

// A selector tree. Selectors nest as deep as the compiler can hand them over,
// so the tree is one array of nodes in pre-order (each node followed by its
// descendants) that parsing, evaluation and release walk without recursion.
class Expr {
public:
    enum class Kind : std::uint8_t { Stable, Beta, Nightly, Date, Since, Before, Release, Not, Any, All };

    // Node indices are 32 bits, which keeps a node at 24 bytes (a
    // 100,000-element list is 100,000 nodes); the parser refuses a tree of
    // more nodes than they can number.
    using Index = std::uint32_t;
    static constexpr Index NO_PARENT = ~Index{0};
    static constexpr std::size_t MAX_NODES = NO_PARENT;

    struct Node {
        Kind kind;
        Index parent;  // index of the parent node; NO_PARENT for the root
        Index end;     // one past the index of the last descendant
        // The argument: for Date the date (as Bound::Nightly), for Release
        // the release (as Bound::Stable), for Since and Before the bound.
        Bound arg;

        Date date() const { return arg.date(); }
        Release release() const { return arg.release(); }
        const Bound& bound() const { return arg; }
    };

    Expr(Expr&& other) noexcept = default;
    Expr& operator=(Expr&& other) noexcept = default;
    Expr(const Expr&) = delete;
    Expr& operator=(const Expr&) = delete;
    ~Expr() = default;
    // A moved-from Expr may only be destroyed or assigned to.

    Kind kind() const { return nodes_[0].kind; }

    // The nodes in pre-order: node 0 is the root; the children of node i are
    // i + 1 and then each following sibling at the previous one's `end`,
    // while below node i's `end`.
    std::size_t node_count() const { return nodes_.size(); }
    const Node& node(std::size_t index) const { return nodes_[index]; }

    // True or false for `version`; cannot fail, allocates nothing. Lists are
    // decided in source order and stop at the first child that decides them.
    bool eval(Version version) const { return evaluate(version, nullptr); }
    // As eval, also adding to `visited` the number of nodes evaluated.
    bool eval(Version version, std::size_t& visited) const { return evaluate(version, &visited); }

private:
    friend Result<Expr> expr::parse(IterImpl& cursor);
    explicit Expr(Vec<Node>&& nodes) : nodes_(toolgate::move(nodes)) {}

    bool evaluate(Version version, std::size_t* visited) const;

    Vec<Node> nodes_;
};

namespace expr {

// A word that starts a selector, and the form it starts.
struct Keyword {
    Str text;
    Expr::Kind kind;
};

// The keywords, compared in this order; `stable` and `nightly` start Release
// and Date when a group follows them. An alias is a row of its own with the
// kind of the keyword it stands for.
/* clang-format off */
inline constexpr Keyword KEYWORDS[] = {
    {"stable", Expr::Kind::Stable},
    {"beta", Expr::Kind::Beta},
    {"nightly", Expr::Kind::Nightly},
    {"since", Expr::Kind::Since},
    {"before", Expr::Kind::Before},
    {"not", Expr::Kind::Not},
    {"any", Expr::Kind::Any},
    {"all", Expr::Kind::All},
};
/* clang-format on */

inline constexpr std::size_t KEYWORD_COUNT = sizeof KEYWORDS / sizeof KEYWORDS[0];

// The row of KEYWORDS whose word is `text`, or KEYWORD_COUNT where none is.
// A constant expression: the macro table checks its rows against it.
constexpr std::size_t keyword_index(Str text) {
    std::size_t index = 0;
    while (index < KEYWORD_COUNT && KEYWORDS[index].text != text) ++index;
    return index;
}

// The error for a token that starts no selector, naming every keyword. Made
// at compile time once, in expr.cpp, rather than in every unit that includes
// this header.
extern const FixedMessage<detail::one_of_size(KEYWORDS)> KEYWORD_LIST;

}  // namespace expr
}  // namespace toolgate

#endif
