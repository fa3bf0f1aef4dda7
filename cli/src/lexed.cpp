/*
 * Turns source text into token trees through the native host and maps what the host reports back
 * to byte offsets within that text. Lexing notes the size of the host's source beforehand, and
 * span lookups later subtract that base. Failures arrive as exceptions, whose message is parsed
 * for the offset. The free functions walk token trees and leave their input unchanged.
 */
#include "lexed.hpp"

#include <stdexcept>

namespace toolgate::cli {
namespace {
// The native host reports "lex error: MESSAGE at byte N".
LexError read_lex_error(std::string_view what, std::size_t size) {
    constexpr std::string_view kPrefix = "lex error: ";
    constexpr std::string_view kAt = " at byte ";
    if (what.substr(0, kPrefix.size()) == kPrefix) what.remove_prefix(kPrefix.size());
    // Without a readable offset, the error points at the end of the text.
    LexError error{std::string(what), size};
    // The last match is taken, so a message that itself contains ` at byte ` keeps that part.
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

std::vector<TokenTree> trees_of(const TokenStream& stream) {
    std::vector<TokenTree> trees;
    StreamIter it = stream.clone().into_iter();
    while (Option<TokenTree> tree = it.next()) trees.push_back(tree.take());
    return trees;
}

std::vector<std::vector<TokenTree>> outer_attributes(const std::vector<TokenTree>& t, std::size_t i) {
    auto is_pub = [&](std::size_t k) {
        if (!t[k].ident()) return false;
        Str text = t[k].ident()->text();
        return std::string_view(text.data(), text.size()) == "pub";
    };
    std::vector<std::vector<TokenTree>> found;
    while (i > 0) {
        if (i >= 2 && t[i - 1].is_group(Delimiter::Bracket) && t[i - 2].is_punct('#')) {
            found.push_back(trees_of(t[i - 1].group()->stream()));
            i -= 2;
        } else if (is_pub(i - 1)) {
            --i;
        } else if (i >= 2 && t[i - 1].is_group(Delimiter::Parenthesis) && is_pub(i - 2)) {
            i -= 2;
        } else {
            break;
        }
    }
    return found;
}

std::optional<LexedFile> LexedFile::lex(native::Host& host, std::string_view text, LexError& error) {
    // Read before lexing, because `range` counts the new text's spans from here.
    std::size_t base = host.source_size();
    try {
        TokenStream tokens = host.lex(text);
        return LexedFile(host, std::move(tokens), base, text.size());
    } catch (const std::runtime_error& e) {
        error = read_lex_error(e.what(), text.size());
        return std::nullopt;
    }
}

std::optional<Range> LexedFile::range(Span span) const {
    std::optional<std::pair<std::size_t, std::size_t>> bytes = host_->span_range(span);
    // With a base of 100 and a size of 20, a span from 105 to 110 becomes 5 to 10, while one
    // ending at 121 gives nothing.
    if (!bytes || bytes->first < base_ || bytes->second > base_ + size_) return std::nullopt;
    return Range{bytes->first - base_, bytes->second - base_};
}

}  // namespace toolgate::cli
