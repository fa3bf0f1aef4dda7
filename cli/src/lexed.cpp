#include "lexed.hpp"

#include <stdexcept>
#include <vector>

namespace toolgate::cli {
namespace {
// Lexed after the file's text. A line break first, so that it is never part
// of a line comment; every text that lexes still lexes with it.
constexpr std::string_view kEndMarker = "\n@";

// The native host reports "lex error: MESSAGE at byte N".
LexError read_lex_error(std::string_view what, std::size_t size) {
    constexpr std::string_view kPrefix = "lex error: ";
    constexpr std::string_view kAt = " at byte ";
    if (what.substr(0, kPrefix.size()) == kPrefix) what.remove_prefix(kPrefix.size());
    LexError error{std::string(what), size};
    std::size_t at = what.rfind(kAt);
    if (at == std::string_view::npos) return error;
    std::size_t offset = 0;
    std::string_view digits = what.substr(at + kAt.size());
    if (digits.empty()) return error;
    for (char c : digits) {
        if (c < '0' || c > '9') return error;
        offset = offset * 10 + static_cast<std::size_t>(c - '0');
    }
    error.message = std::string(what.substr(0, at));
    error.offset = offset < size ? offset : size;
    return error;
}
}  // namespace

std::optional<LexedFile> LexedFile::lex(native::Host& host, std::string_view text, LexError& error) {
    std::string marked(text);
    marked.append(kEndMarker);
    TokenStream all;
    try {
        all = host.lex(marked);
    } catch (const std::runtime_error& e) {
        error = read_lex_error(e.what(), text.size());
        return std::nullopt;
    }
    // Every tree but the trailing marker.
    std::vector<TokenTree> trees;
    StreamIter it = std::move(all).into_iter();
    while (Option<TokenTree> tree = it.next()) trees.push_back(tree.take());
    Span marker = trees.back().span();
    trees.pop_back();
    TokenStream tokens;
    for (TokenTree& tree : trees) tokens.push(std::move(tree));
    return LexedFile(host, std::move(tokens), marker, text.size());
}

std::optional<Range> LexedFile::range(Span span) const {
    if (host_->is_call_site(span)) return std::nullopt;
    // From the span's start through the marker, which ends 2 bytes past the text.
    std::size_t to_marker_end = host_->span_text(span, end_marker_).size();
    std::size_t begin = size_ + kEndMarker.size() - to_marker_end;
    return Range{begin, begin + host_->span_text(span).size()};
}

}  // namespace toolgate::cli
