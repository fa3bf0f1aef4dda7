/*
 * Parses JSON text into a `Value` tree by recursive descent, and writes strings in quoted form.
 * `parse` hands the text to a `Reader`, whose methods share one cursor, `pos_`: `value` picks a
 * branch from the first character, and `object` and `array` call it again one level deeper. A
 * failure travels up as false with the cursor left where reading stopped, which becomes the byte
 * in the error message. `append_string` works without the reader.
 */
#include "json.hpp"

#include <cstdio>
#include <cstdlib>

namespace toolgate::cli::json {
namespace {

// Nesting deeper than this is refused rather than recursed into.
constexpr int kMaxDepth = 256;

// Holds only a view, so the text has to outlive the reader. `object`, `array` and `string` expect
// `pos_` on the opening character and step over it without checking it.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<Value> document(std::string& error) {
        Value v;
        // The comma operator skips trailing whitespace before the comparison, so `1 ` is a whole
        // document while `1 2` is refused at byte 2.
        if (!value(v, 0) || (space(), pos_ != text_.size())) {
            error = "invalid JSON at byte " + std::to_string(pos_);
            return std::nullopt;
        }
        return v;
    }

private:
    void space() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t'))
            ++pos_;
    }
    // Moves the cursor only on a full match, so callers can try one word after another. Near the
    // end of the text substr gives a shorter piece, which compares unequal.
    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    bool value(Value& v, int depth) {
        // The outermost value has depth 0, so a value inside 256 containers is still read and one
        // inside 257 fails.
        if (depth > kMaxDepth) return false;
        space();
        if (pos_ >= text_.size()) return false;
        char c = text_[pos_];
        if (c == '{') return object(v, depth);
        if (c == '[') return array(v, depth);
        if (c == '"') {
            v.kind = Value::Kind::String;
            return string(v.string);
        }
        if (literal("null")) return true;
        if (literal("true") || literal("false")) {
            v.kind = Value::Kind::Bool;
            // Looks back at the word just consumed: `true` ends in `ue`, `false` in `se`.
            v.boolean = text_[pos_ - 1] == 'e' && text_[pos_ - 2] == 'u';
            return true;
        }
        std::size_t start = pos_;
        while (pos_ < text_.size() && std::string_view("+-0123456789.eE").find(text_[pos_]) != std::string_view::npos)
            ++pos_;
        // No number character at all: this also turns away a stray `]`, so `[1,]` fails when
        // `array` asks for the value after the comma.
        if (pos_ == start) return false;
        v.kind = Value::Kind::Number;
        // strtod needs a terminating null, which a view does not promise, hence the copy.
        v.number = std::strtod(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr);
        return true;
    }

    bool object(Value& v, int depth) {
        v.kind = Value::Kind::Object;
        ++pos_;
        space();
        if (literal("}")) return true;
        for (;;) {
            std::string key;
            space();
            // A quote is required after each comma too, so `{"a":1,}` is refused.
            if (pos_ >= text_.size() || text_[pos_] != '"' || !string(key)) return false;
            space();
            if (!literal(":")) return false;
            if (!value(v.object[key], depth + 1)) return false;
            space();
            if (literal("}")) return true;
            if (!literal(",")) return false;
        }
    }

    bool array(Value& v, int depth) {
        v.kind = Value::Kind::Array;
        ++pos_;
        space();
        if (literal("]")) return true;
        for (;;) {
            // The element is parsed in place. The reference stays valid because the nested call
            // grows only the element's own containers, not this array.
            v.array.emplace_back();
            if (!value(v.array.back(), depth + 1)) return false;
            space();
            if (literal("]")) return true;
            if (!literal(",")) return false;
        }
    }

    // Reads exactly four hex digits of either case, most significant first: `00e9` gives 0xE9. The
    // value 16 marks a character that is no digit.
    bool hex4(unsigned& out) {
        if (pos_ + 4 > text_.size()) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[pos_++];
            unsigned d = c >= '0' && c <= '9'   ? unsigned(c - '0')
                         : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                         : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                                : 16u;
            if (d == 16) return false;
            out = out * 16 + d;
        }
        return true;
    }

    // Appends `cp` as one to four bytes: the lead byte carries the length and the top bits, each
    // following byte six more. 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC. `string` passes no
    // surrogates, having combined or refused them.
    static void utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Appends the decoded text to `out` and leaves the cursor after the closing quote. On failure
    // `out` keeps what was decoded so far.
    bool string(std::string& out) {
        ++pos_;
        while (pos_ < text_.size()) {
            char c = text_[pos_++];
            if (c == '"') return true;
            if (c != '\\') {
                // Without the cast, bytes from 0x80 up would be negative where char is signed and
                // be refused as control characters; they are copied as they are.
                if (static_cast<unsigned char>(c) < 0x20) return false;
                out.push_back(c);
                continue;
            }
            if (pos_ >= text_.size()) return false;
            char e = text_[pos_++];
            switch (e) {
                case '"':
                case '\\':
                case '/': out.push_back(e); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    unsigned cp = 0;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        unsigned low = 0;
                        if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp < 0xE000) {
                        // A low surrogate with no high one before it stands for no character.
                        return false;
                    }
                    utf8(out, cp);
                    break;
                }
                default: return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

// Null means either that this is no object or that the key is absent. The pointer leads into this
// value's own map, so it must not outlive the value.
const Value* Value::get(const std::string& key) const {
    if (kind != Kind::Object) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

// A missing key and a value of another kind look the same to the caller. The string is returned as
// a copy.
std::optional<std::string> Value::get_string(const std::string& key) const {
    const Value* v = get(key);
    if (!v || v->kind != Kind::String) return std::nullopt;
    return v->string;
}

// The result owns its strings, so `text` is needed only during the call. `error` is written only
// on failure.
std::optional<Value> parse(std::string_view text, std::string& error) {
    return Reader(text).document(error);
}

// Appends to `out` without clearing it, adding the surrounding quotes itself. Bytes from 0x80 up
// pass through unchanged, so UTF-8 text stays UTF-8.
void append_string(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", u);
                    out.append(buf);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

}  // namespace toolgate::cli::json
