// The native host's token model and handle tables.
#ifndef TOOLGATE_NATIVE_MODEL_HPP
#define TOOLGATE_NATIVE_MODEL_HPP

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolgate/toolgate.h"

namespace toolgate::native {

struct Stream;

// One token tree. A group's inner stream is shared and immutable once shared
// (copy on write), so copying a tree or a group's stream costs O(1).
struct Tree {
    std::uint8_t kind = TG_IDENT;
    std::uint8_t delimiter = TG_PARENTHESIS;  // groups
    std::uint8_t spacing = TG_ALONE;          // puncts, as the interface reports it
    // For printing only, as the compiler keeps it for tokens read from source:
    // the token (a group: its closing delimiter) is followed directly by a
    // token that is not punctuation, with no space in between.
    bool joined = false;
    // Groups: the opening delimiter is followed directly by a token.
    bool open_joined = false;
    std::uint32_t ch = 0;           // puncts
    std::uint32_t span = 0;         // span id
    std::string_view text;          // idents and literals; owned by the State's arena
    std::shared_ptr<Stream> inner;  // groups; never null for a group

    // Spacing as the printer sees it: Alone when a space may follow.
    bool alone() const { return !joined && !(kind == TG_PUNCT && spacing == TG_JOINT); }
};

// An ordered sequence of trees. Destruction is iterative, so a stream nested
// any number of groups deep is released without deep recursion.
struct Stream {
    std::vector<Tree> trees;

    Stream() = default;
    Stream(const Stream&) = default;
    Stream& operator=(const Stream&) = delete;
    ~Stream();
};

// A handle table: ids carry a slot index and a generation, so that in debug
// builds a released or unknown handle is detected rather than misread. Each
// host starts its slots at a generation of its own, so that a handle made by
// another host (another invocation) is caught as well.
template <class T>
class Table {
public:
    Table(const char* what, std::uint16_t first_generation)
        : what_(what), first_generation_(first_generation & kGenerationMask) {}

    std::uint32_t insert(T value) {
        std::uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            if (slots_.size() >= kMaxSlots) fail("too many live handles", 0);
            index = static_cast<std::uint32_t>(slots_.size());
            slots_.emplace_back();
            slots_.back().generation = first_generation_;
        }
        Slot& slot = slots_[index];
        slot.value = std::move(value);
        slot.live = true;
        ++live_;
        return (static_cast<std::uint32_t>(slot.generation) << kIndexBits) | (index + 1);
    }
    T& get(std::uint32_t id, const char* op) { return slot(id, op).value; }
    // Removes the value and returns it; the id is dead afterwards.
    T take(std::uint32_t id, const char* op) {
        Slot& s = slot(id, op);
        T value = std::move(s.value);
        s.value = T();
        s.live = false;
        s.generation = static_cast<std::uint16_t>((s.generation + 1) & kGenerationMask);
        free_.push_back(static_cast<std::uint32_t>(&s - slots_.data()));
        --live_;
        return value;
    }
    std::size_t live() const { return live_; }

private:
    static constexpr unsigned kIndexBits = 22;
    static constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
    static constexpr std::uint32_t kGenerationMask = (1u << (32 - kIndexBits)) - 1;
    static constexpr std::size_t kMaxSlots = kIndexMask - 1;

    struct Slot {
        T value{};
        std::uint16_t generation = 0;
        bool live = false;
    };

    Slot& slot(std::uint32_t id, const char* op) {
        std::uint32_t index = (id & kIndexMask) - 1;
#ifndef NDEBUG
        if ((id & kIndexMask) == 0 || index >= slots_.size()) fail(op, id, "unknown");
        Slot& s = slots_[index];
        if (!s.live || s.generation != (id >> kIndexBits)) fail(op, id, "released or foreign");
        return s;
#else
        (void)op;
        return slots_[index];
#endif
    }
    [[noreturn]] void fail(const char* op, std::uint32_t id, const char* state = nullptr) const;

    const char* what_;
    std::uint16_t first_generation_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
    std::size_t live_ = 0;
};

// The characters a Punct may hold.
inline bool is_punct_char(std::uint32_t c) {
    switch (c) {
        case '=':
        case '<':
        case '>':
        case '!':
        case '~':
        case '+':
        case '-':
        case '*':
        case '/':
        case '%':
        case '^':
        case '&':
        case '|':
        case '@':
        case '.':
        case ',':
        case ';':
        case ':':
        case '#':
        case '$':
        case '?':
        case '\'': return true;
        default: return false;
    }
}

struct SpanData {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

struct Iter {
    std::shared_ptr<Stream> stream;
    std::size_t pos = 0;
};

// Everything one native host owns.
struct State {
    State();

    std::string source;             // all lexed text; spans index it
    std::deque<std::string> arena;  // token texts; stable addresses
    std::vector<SpanData> spans;    // id - 1 indexes; id 1 is the call site
    std::uint16_t serial;           // tells this host's handles from another's
    Table<Tree> trees{"tree", serial};
    Table<std::shared_ptr<Stream>> streams{"stream", serial};
    Table<Iter> iters{"iterator", serial};
    // Every token handed out by stream_read and group_read, and the arrays
    // they were handed out in; both live as long as the host.
    std::vector<Tree> tokens;
    std::deque<std::vector<tg_token>> reads;

    static constexpr std::uint32_t kCallSite = 1;
    // Token ids: the index into `tokens` plus one, under the host's serial,
    // with the top bit set: a token's id is its span handle too.
    static constexpr unsigned kTokenIndexBits = 22;
    static constexpr std::uint32_t kTokenSpan = 1u << 31;

    // Changes whenever the reads are released, so that an id from before
    // is caught as foreign.
    std::uint32_t read_generation = serial;
    std::uint32_t token_tag() const { return read_generation & ((1u << (31 - kTokenIndexBits)) - 1); }
    const Tree& token(std::uint32_t id, const char* op) const;

    std::string_view keep(std::string text) { return arena.emplace_back(std::move(text)); }
    std::uint32_t add_span(std::uint32_t begin, std::uint32_t end) {
        spans.push_back(SpanData{begin, end});
        return static_cast<std::uint32_t>(spans.size());
    }
    // The span id that span handle `id` stands for: a token's id stands
    // for its span.
    std::uint32_t plain_span(std::uint32_t id) const { return id & kTokenSpan ? token(id, "span").span : id; }
    const SpanData& span(std::uint32_t id) const;
};

[[noreturn]] void fail_handle(const char* what, const char* op, std::uint32_t id, const char* state);

template <class T>
void Table<T>::fail(const char* op, std::uint32_t id, const char* state) const {
    fail_handle(what_, op, id, state);
}

}  // namespace toolgate::native

#endif
