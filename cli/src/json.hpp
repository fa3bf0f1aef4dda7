// JSON: a small reader for what cargo prints (`cargo metadata`), and the
// string escaping the tool's own JSON output uses.
#ifndef TOOLGATE_CLI_JSON_HPP
#define TOOLGATE_CLI_JSON_HPP

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolgate::cli::json {

struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Value> array;
    std::map<std::string, Value> object;

    // The member `key` of an object, or nothing.
    const Value* get(const std::string& key) const;
    // The member's string, or nothing when it is absent or not a string.
    std::optional<std::string> get_string(const std::string& key) const;
};

// The document `text`, or nothing with the reason in `error`.
std::optional<Value> parse(std::string_view text, std::string& error);

// Appends `text` as a JSON string literal, quotes included.
void append_string(std::string& out, std::string_view text);

}  // namespace toolgate::cli::json

#endif
