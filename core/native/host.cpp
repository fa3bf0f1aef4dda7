// The host table over the native token model, and the Host class.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "escape.hpp"
#include "lexer.hpp"
#include "model.hpp"
#include "native.hpp"
#include "printer.hpp"

namespace toolgate::native {

namespace {
// Each host's serial, the first generation of its handle slots.
std::uint16_t next_serial() {
    // The counter wraps after 65536 hosts, so serials repeat from then on. Relaxed order is
    // enough, as only the number itself is shared between threads.
    static std::atomic<std::uint16_t> serial{0};
    return serial.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// With a null `state` the message names no handle: `what` is the table, `op` the full reason, and
// `id` is ignored. Aborts instead of throwing, since callers sit behind the C interface, which no
// exception may cross.
void fail_handle(const char* what, const char* op, std::uint32_t id, const char* state) {
    if (state)
        std::fprintf(stderr, "toolgate native host: %s: %s %s handle %u\n", op, state, what, id);
    else
        std::fprintf(stderr, "toolgate native host: %s table: %s\n", what, op);
    std::abort();
}

namespace {

// Unused when NDEBUG is set, because NATIVE_REQUIRE then drops its call.
[[noreturn]] [[maybe_unused]] void misuse(const char* op, const char* message) {
    std::fprintf(stderr, "toolgate native host: %s: %s\n", op, message);
    std::abort();
}

// Debug builds also check the arguments the interface declares valid: an
// invalid one is a bug in the core. Handles are checked by Table::get.
#ifndef NDEBUG
#define NATIVE_REQUIRE(cond, op, message) \
    do {                                  \
        if (!(cond)) misuse(op, message); \
    } while (0)
#else
// The condition is not evaluated here, so it must have no side effects that the code relies on.
#define NATIVE_REQUIRE(cond, op, message) ((void)0)
#endif

// A stream about to change: copied first if anything else shares it.
Stream& writable(std::shared_ptr<Stream>& stream) {
    // Replaces the caller's own pointer, so the other holders keep the old stream unchanged.
    // `stream` must therefore be the table's slot itself: a local copy would raise the count, and
    // the change would miss the handle.
    if (stream.use_count() > 1) stream = std::make_shared<Stream>(*stream);
    return *stream;
}

// An identifier or keyword as ident_new accepts it: not raw, not empty.
[[maybe_unused]] bool is_plain_ident(std::string_view text) {
    if (text.empty()) return false;
    // Setting bit 0x20 folds upper case onto lower case: 'G' (0x47) becomes 'g' (0x67).
    auto ascii_start = [](unsigned char c) { return c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); };
    unsigned char first = static_cast<unsigned char>(text[0]);
    if (first < 0x80 && !ascii_start(first)) return false;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up pass unchecked, so non-ASCII identifiers are accepted without a look
        // at their characters. The '#' of a raw identifier is refused here.
        if (c < 0x80 && !ascii_start(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

// `ctx` is the State pointer that make_table put in the table; every operation that needs state
// goes through this cast.
State& st(void* ctx) {
    return *static_cast<State*>(ctx);
}

tg_span call_site(void*) {
    return tg_span{State::kCallSite};
}

std::uint8_t tree_kind(void* ctx, tg_tree t) {
    return st(ctx).trees.get(t.id, "tree_kind").kind;
}

tg_span tree_span(void* ctx, tg_tree t) {
    return tg_span{st(ctx).trees.get(t.id, "tree_span").span};
}

void tree_set_span(void* ctx, tg_tree t, tg_span span) {
    State& s = st(ctx);
    // Called only for its check of the id in debug builds; the result is dropped.
    s.span(span.id);
    // Stores the plain id, not a token's id used as a span, because release_reads drops the tokens
    // such ids refer to.
    s.trees.get(t.id, "tree_set_span").span = s.plain_span(span.id);
}

tg_tree tree_clone(void* ctx, tg_tree t) {
    State& s = st(ctx);
    // Copied out before the insert, so no reference into the table is held while the table
    // changes.
    Tree copy = s.trees.get(t.id, "tree_clone");
    return tg_tree{s.trees.insert(std::move(copy))};
}

void tree_release(void* ctx, tg_tree t) {
    st(ctx).trees.take(t.id, "tree_release");
}

tg_str tree_text(void* ctx, tg_tree t) {
    const Tree& tree = st(ctx).trees.get(t.id, "tree_text");
    NATIVE_REQUIRE(tree.kind == TG_IDENT || tree.kind == TG_LITERAL, "tree_text",
                   "the tree is neither an identifier nor a literal");
    return tg_str{tree.text.data(), tree.text.size()};
}

tg_tree ident_new(void* ctx, tg_str text, tg_span span) {
    State& s = st(ctx);
    std::string_view view(text.ptr, text.len);
    NATIVE_REQUIRE(is_plain_ident(view), "ident_new", "not a plain identifier");
    s.span(span.id);
    Tree tree;
    tree.kind = TG_IDENT;
    // The caller's text is only borrowed for this call, so the host keeps its own copy.
    tree.text = s.keep(std::string(view));
    tree.span = s.plain_span(span.id);
    return tg_tree{s.trees.insert(std::move(tree))};
}

tg_tree punct_new(void* ctx, std::uint32_t ch, std::uint8_t spacing) {
    NATIVE_REQUIRE(is_punct_char(ch), "punct_new", "not a punctuation character");
    NATIVE_REQUIRE(spacing == TG_ALONE || spacing == TG_JOINT, "punct_new", "bad spacing");
    Tree tree;
    tree.kind = TG_PUNCT;
    tree.ch = ch;
    tree.spacing = spacing;
    tree.span = State::kCallSite;
    return tg_tree{st(ctx).trees.insert(std::move(tree))};
}

const Tree& punct(void* ctx, tg_tree t, const char* op) {
    const Tree& tree = st(ctx).trees.get(t.id, op);
    NATIVE_REQUIRE(tree.kind == TG_PUNCT, op, "the tree is not a punctuation token");
    return tree;
}

std::uint32_t punct_char(void* ctx, tg_tree t) {
    return punct(ctx, t, "punct_char").ch;
}

std::uint8_t punct_spacing(void* ctx, tg_tree t) {
    return punct(ctx, t, "punct_spacing").spacing;
}

tg_tree literal_string(void* ctx, tg_str value) {
    State& s = st(ctx);
    Tree tree;
    tree.kind = TG_LITERAL;
    // A literal's text is its source form, quotes included: the value a"b is kept as "a\"b".
    // Single quotes stay as they are.
    tree.text = s.keep('"' + escape_debug(std::string_view(value.ptr, value.len), false) + '"');
    tree.span = State::kCallSite;
    return tg_tree{s.trees.insert(std::move(tree))};
}

tg_tree group_new(void* ctx, std::uint8_t delimiter, tg_stream stream) {
    NATIVE_REQUIRE(delimiter <= TG_NONE, "group_new", "bad delimiter");
    State& s = st(ctx);
    Tree tree;
    tree.kind = TG_GROUP;
    tree.delimiter = delimiter;
    tree.span = State::kCallSite;
    // take ends the stream's handle, which is how the group comes to own the tokens.
    tree.inner = s.streams.take(stream.id, "group_new");
    return tg_tree{s.trees.insert(std::move(tree))};
}

const Tree& group(void* ctx, tg_tree t, const char* op) {
    const Tree& tree = st(ctx).trees.get(t.id, op);
    NATIVE_REQUIRE(tree.kind == TG_GROUP, op, "the tree is not a group");
    return tree;
}

std::uint8_t group_delimiter(void* ctx, tg_tree t) {
    return group(ctx, t, "group_delimiter").delimiter;
}

tg_stream group_stream(void* ctx, tg_tree t) {
    // Shares the group's stream instead of copying its trees. A later push through the new handle
    // finds a second owner in writable and copies first, so the group does not change.
    std::shared_ptr<Stream> inner = group(ctx, t, "group_stream").inner;
    return tg_stream{st(ctx).streams.insert(std::move(inner))};
}

tg_stream stream_new(void* ctx) {
    return tg_stream{st(ctx).streams.insert(std::make_shared<Stream>())};
}

std::uint8_t stream_is_empty(void* ctx, tg_stream s) {
    return st(ctx).streams.get(s.id, "stream_is_empty")->trees.empty() ? 1 : 0;
}

void stream_push(void* ctx, tg_stream s, tg_tree t) {
    State& state = st(ctx);
    Tree tree = state.trees.take(t.id, "stream_push");
    writable(state.streams.get(s.id, "stream_push")).trees.push_back(std::move(tree));
}

void stream_extend(void* ctx, tg_stream s, tg_stream tail) {
    State& state = st(ctx);
    // With equal ids, take would end the handle that get needs just after it.
    NATIVE_REQUIRE(s.id != tail.id, "stream_extend", "a stream cannot extend itself");
    std::shared_ptr<Stream> rest = state.streams.take(tail.id, "stream_extend");
    Stream& out = writable(state.streams.get(s.id, "stream_extend"));
    // If a clone or a group still holds the tail, its trees must stay in place and are copied. A
    // stream extended by its own clone works too: writable sees two owners and splits them, which
    // leaves `rest` the sole owner, so its trees are moved.
    if (rest.use_count() == 1)
        for (Tree& tree : rest->trees) out.trees.push_back(std::move(tree));
    else
        out.trees.insert(out.trees.end(), rest->trees.begin(), rest->trees.end());
}

tg_stream stream_clone(void* ctx, tg_stream s) {
    State& state = st(ctx);
    // Costs one more reference, whatever the stream's length; the trees are copied only if
    // writable later finds the stream shared.
    std::shared_ptr<Stream> shared = state.streams.get(s.id, "stream_clone");
    return tg_stream{state.streams.insert(std::move(shared))};
}

void stream_release(void* ctx, tg_stream s) {
    st(ctx).streams.take(s.id, "stream_release");
}

tg_iter iter_new(void* ctx, tg_stream s) {
    State& state = st(ctx);
    Iter iter{state.streams.take(s.id, "iter_new"), 0};
    return tg_iter{state.iters.insert(std::move(iter))};
}

std::uint8_t iter_next(void* ctx, tg_iter i, tg_tree* out) {
    State& state = st(ctx);
    Iter& iter = state.iters.get(i.id, "iter_next");
    // `*out` is left untouched at the end, and further calls keep returning TG_END.
    if (iter.pos == iter.stream->trees.size()) return TG_END;
    Tree& next = iter.stream->trees[iter.pos++];
    // The sole owner of the stream may take the tree; others copy it.
    Tree tree;
    // Tested on every call, since another holder may let go between two calls. A moved-from tree
    // stays behind in the stream, but `pos` only goes forward and never reads it again.
    if (iter.stream.use_count() == 1)
        tree = std::move(next);
    else
        tree = next;
    // A tree handed out loses the source spacing of its outer delimiters, as
    // it does when the compiler converts it to a proc_macro::TokenTree.
    tree.joined = false;
    tree.open_joined = false;
    std::uint8_t kind = tree.kind;
    out->id = state.trees.insert(std::move(tree));
    return kind;
}

void iter_release(void* ctx, tg_iter i) {
    st(ctx).iters.take(i.id, "iter_release");
}

tg_stream stream_parse(void* ctx, tg_str text) {
    State& state = st(ctx);
    std::string error;
    std::shared_ptr<Stream> stream = lex(state, std::string_view(text.ptr, text.len), &error);
    NATIVE_REQUIRE(stream, "stream_parse", "the text is not well-formed source");
    // Reached with a null stream only when NDEBUG is set: text that does not lex then yields an
    // empty stream.
    if (!stream) stream = std::make_shared<Stream>();
    // Every token, at any depth, on the call-site span: the lexed streams are
    // new and unshared, so they are changed in place, from a work list.
    std::vector<Stream*> todo{stream.get()};
    while (!todo.empty()) {
        Stream* next = todo.back();
        todo.pop_back();
        for (Tree& tree : next->trees) {
            tree.span = State::kCallSite;
            if (tree.inner) todo.push_back(tree.inner.get());
        }
    }
    return tg_stream{state.streams.insert(std::move(stream))};
}

// The trees of `stream` as a new array of tokens; each tree is kept in the
// host's token list, moved when `stream` is its only owner.
std::size_t read_trees(State& state, std::shared_ptr<Stream> stream, const tg_token** out) {
    // The array lives in `reads` until release_reads, which keeps the pointer handed out in `*out`
    // valid after this call.
    std::vector<tg_token>& tokens = state.reads.emplace_back();
    tokens.reserve(stream->trees.size());
    // Read once before the loop, as nothing in the loop adds or drops an owner of the stream.
    bool sole = stream.use_count() == 1;
    for (Tree& next : stream->trees) {
        Tree tree;
        if (sole)
            tree = std::move(next);
        else
            tree = next;
        // As in iter_next: a token handed out loses its source spacing.
        tree.joined = false;
        tree.open_joined = false;
        // Ids count from 1, so the last index that fits is all ones: with 4 index bits, tokens 1
        // to 15 would fit and a sixteenth would spill into the tag. Checked in release builds too.
        if (state.tokens.size() >= (1u << State::kTokenIndexBits) - 1)
            fail_handle("token", "too many tokens read", 0, nullptr);
        state.tokens.push_back(std::move(tree));
        const Tree& kept = state.tokens.back();
        tg_token token{};
        // Three parts: the kTokenSpan mark that sets token ids apart from plain span ids, the tag
        // that State::token compares, and the token's place in the list, counted from 1.
        token.id = State::kTokenSpan | (state.token_tag() << State::kTokenIndexBits) |
                   static_cast<std::uint32_t>(state.tokens.size());
        std::uint32_t shape = 0;
        switch (kept.kind) {
            case TG_GROUP: shape = kept.delimiter; break;
            case TG_PUNCT: shape = kept.ch << TG_TOKEN_SPACING_BITS | kept.spacing; break;
            default:
                // A length of 2^30 or more would lose its top bits in the shift below.
                if (kept.text.size() >= std::size_t{1} << (32 - TG_TOKEN_KIND_BITS))
                    fail_handle("token", "a text too long for a token record", 0, nullptr);
                token.text = kept.text.data();
                shape = static_cast<std::uint32_t>(kept.text.size());
        }
        // A joint '+' (0x2B) has shape 0x2B << 1 | 1 = 0x57, and with TG_PUNCT in the low two bits
        // 0x57 << 2 | 2 = 0x15E.
        token.shape = shape << TG_TOKEN_KIND_BITS | kept.kind;
        tokens.push_back(token);
    }
    *out = tokens.data();
    return tokens.size();
}

std::size_t stream_read(void* ctx, tg_stream s, const tg_token** out) {
    State& state = st(ctx);
    return read_trees(state, state.streams.take(s.id, "stream_read"), out);
}

std::size_t group_read(void* ctx, std::uint32_t group, const tg_token** out) {
    State& state = st(ctx);
    const Tree& tree = state.token(group, "group_read");
    NATIVE_REQUIRE(tree.kind == TG_GROUP, "group_read", "the token is not a group");
    // The token keeps its own reference to `inner`, so read_trees sees at least two owners and
    // copies the trees; the same group can be read again.
    return read_trees(state, tree.inner, out);
}

tg_tree token_tree(void* ctx, std::uint32_t token) {
    State& state = st(ctx);
    // A copy, so the token stays in the list and can be asked for again.
    Tree copy = state.token(token, "token_tree");
    return tg_tree{state.trees.insert(std::move(copy))};
}

// Native streams have no editions: a leading `::` always names the crates.
tg_span span_path_root(void*, tg_span span) {
    return span;
}

// Native spans have no hygiene: the place is all there is.
tg_span span_mixed_site(void*, tg_span span) {
    return span;
}

}  // namespace

const Tree& State::token(std::uint32_t id, const char* op) const {
    // Undoes the count from 1. Index bits of zero wrap around to the largest value, which the size
    // check below refuses.
    std::uint32_t index = (id & ((1u << kTokenIndexBits) - 1)) - 1;
#ifndef NDEBUG
    if (index >= tokens.size() || (id >> kTokenIndexBits) != (kTokenSpan >> kTokenIndexBits | token_tag()))
        fail_handle("token", op, id, "unknown or foreign");
#else
    (void)op;
#endif
    return tokens[index];
}

const Stream& stream_of(State& state, tg_stream s, const char* op) {
    // The reference is good only while something, such as the handle, still owns the stream.
    return *state.streams.get(s.id, op);
}

// Left to the members' own destructors, each nesting level would add stack frames, and deeply
// nested groups could exhaust the stack.
Stream::~Stream() {
    // Detach nested streams that would die with this one and free them from a
    // work list; each freed stream hands its own such children to the list.
    std::vector<std::shared_ptr<Stream>> dying;
    auto detach = [&dying](std::vector<Tree>& children) {
        // A stream with other owners outlives this one and is left alone.
        for (Tree& tree : children)
            if (tree.inner && tree.inner.use_count() == 1) dying.push_back(std::move(tree.inner));
    };
    detach(trees);
    while (!dying.empty()) {
        std::shared_ptr<Stream> next = std::move(dying.back());
        dying.pop_back();
        // Empties `next` of the children it alone owns before it dies at the end of this pass, so
        // its own destructor finds none of them left to walk.
        detach(next->trees);
    }
}

State::State() : serial(next_serial()) {
    // Takes id 1, as span() reads spans[id - 1]; id 0 stays invalid.
    spans.push_back(SpanData{});
}

const SpanData& State::span(std::uint32_t id) const {
    // Lets callers pass a token's id as well as a plain span id.
    id = plain_span(id);
#ifndef NDEBUG
    if (id == 0 || id > spans.size()) fail_handle("span", "span", id, "unknown");
#endif
    return spans[id - 1];
}

namespace {
tg_host make_table(State* state) {
    // Starts with every pointer null, so an operation added to tg_host stays null until it is also
    // assigned below.
    tg_host t{};
    t.ctx = state;
    t.call_site = call_site;
    t.tree_kind = tree_kind;
    t.tree_span = tree_span;
    t.tree_set_span = tree_set_span;
    t.tree_clone = tree_clone;
    t.tree_release = tree_release;
    t.tree_text = tree_text;
    t.ident_new = ident_new;
    t.punct_new = punct_new;
    t.punct_char = punct_char;
    t.punct_spacing = punct_spacing;
    t.literal_string = literal_string;
    t.group_new = group_new;
    t.group_delimiter = group_delimiter;
    t.group_stream = group_stream;
    t.stream_new = stream_new;
    t.stream_is_empty = stream_is_empty;
    t.stream_push = stream_push;
    t.stream_extend = stream_extend;
    t.stream_clone = stream_clone;
    t.stream_release = stream_release;
    t.iter_new = iter_new;
    t.iter_next = iter_next;
    t.iter_release = iter_release;
    t.stream_parse = stream_parse;
    t.stream_read = stream_read;
    t.group_read = group_read;
    t.token_tree = token_tree;
    t.span_path_root = span_path_root;
    t.span_mixed_site = span_mixed_site;
    return t;
}
}  // namespace

// The table holds a raw pointer to the State, so `state_` must be initialized before `table_`;
// member order in the class decides that, not the order written here.
Host::Host() : state_(std::make_unique<State>()), table_(make_table(state_.get())), scope_(&table_) {}

// Defined where State is a complete type, which std::unique_ptr needs to delete it.
Host::~Host() = default;

const tg_host* Host::table() const {
    return &table_;
}

TokenStream Host::lex(std::string_view text) {
    std::string error;
    std::shared_ptr<Stream> stream = native::lex(*state_, text, &error);
    // Throwing is possible here because this is a C++ entry point, not an operation of the host
    // table.
    if (!stream) throw std::runtime_error("lex error: " + error);
    return TokenStream(tg_stream{state_->streams.insert(std::move(stream))});
}

std::optional<TokenStream> Host::try_lex(std::string_view text) {
    std::string error;
    std::shared_ptr<Stream> stream = native::lex(*state_, text, &error);
    if (!stream) return std::nullopt;
    return TokenStream(tg_stream{state_->streams.insert(std::move(stream))});
}

std::string Host::print(const TokenStream& s) const {
    return native::print(stream_of(*state_, s.raw(), "print"), false);
}

std::string Host::print_marked(const TokenStream& s) const {
    return native::print(stream_of(*state_, s.raw(), "print_marked"), true);
}

std::string Host::print(const TokenTree& t) const {
    Stream one;
    // The tree is copied into a temporary stream, so the handle stays usable and a group's
    // contents are merely shared.
    one.trees.push_back(state_->trees.get(t.raw().id, "print"));
    return native::print(one, false);
}

bool Host::is_call_site(Span s) const {
    // Compares plain ids, so a token's id also counts when that token lies on the call site.
    return state_->plain_span(s.raw().id) == State::kCallSite;
}

std::string Host::span_text(Span s) const {
    return span_text(s, s);
}

std::string Host::span_text(Span begin, Span end) const {
    // Must come before the offsets are used, as the call site has no text of its own in `source`.
    if (is_call_site(begin) || is_call_site(end)) return "<call_site>";
    const SpanData& b = state_->span(begin.raw().id);
    const SpanData& e = state_->span(end.raw().id);
    // Keeps the length below from going negative, which substr would take as a huge count. For
    // spans 4..7 and 10..12 the result is the 8 bytes from 4 to 12; where `e` ends just at
    // `b.begin`, it is empty.
    if (e.end < b.begin) return "<reversed range>";
    return state_->source.substr(b.begin, e.end - b.begin);
}

std::size_t Host::live_handles() const {
    // Tokens from stream_read and group_read are not counted, as they have no handles to release.
    return state_->trees.live() + state_->streams.live() + state_->iters.live();
}

// Ends every array and token id handed out by stream_read and group_read, so none may be in use.
// Trees made by token_tree are copies and stay valid.
void Host::release_reads() {
    state_->tokens.clear();
    state_->reads.clear();
    ++state_->read_generation;
}

Group Host::invisible_group(TokenStream inner) {
    return Group(Delimiter::None, std::move(inner));
}

}  // namespace toolgate::native
