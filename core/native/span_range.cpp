// The byte ranges of spans, for tools that map tokens back to their source.
#include "model.hpp"
#include "native.hpp"

namespace toolgate::native {

std::optional<std::pair<std::size_t, std::size_t>> Host::span_range(Span s) const {
    if (is_call_site(s)) return std::nullopt;
    const SpanData& data = state_->span(s.raw().id);
    return std::make_pair(std::size_t{data.begin}, std::size_t{data.end});
}

std::size_t Host::source_size() const {
    return state_->source.size();
}

}  // namespace toolgate::native
