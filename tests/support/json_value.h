/*
 * Parses text by recursive descent with one cursor that only moves forward. parseJson hands the
 * text to a Reader, whose read() picks a branch by the first character after white space; object()
 * and array() call read() again for what they hold. A failure at any depth comes back as an empty
 * optional through every caller, so no partial tree gets out. The tree holds copies of its strings
 * and can outlive the text, while the Reader only views it.
 */
#pragma once
// A small reader for the JSON that ffprobe prints: objects, arrays, strings,
// numbers, true, false and null. A number keeps its text; the caller reads
// it as the type it expects.

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    std::string text;  // a string's characters, a number's digits, "true" or "false"
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // The first of duplicate keys wins, and a value that is not an object gives null because its
    // members are empty. The pointer leads into this value's own members, so it lasts only while
    // they stay unchanged.
    const JsonValue* find(std::string_view key) const
    {
        for (const auto& [name, value] : members)
            if (name == key) return &value;
        return nullptr;
    }
};

namespace jsondetail {

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    std::optional<JsonValue> document()
    {
        std::optional<JsonValue> value = read(0);
        skipSpace();
        // Anything but white space after the value fails the whole text, as in "1 2".
        if (m_at != m_text.size()) return std::nullopt;
        return value;
    }

private:
    // Bounds the recursion, so deep nesting ends in a failure instead of exhausting the stack. The
    // outermost value has depth 0, so 65 arrays can nest, the innermost at depth 64 and empty.
    static constexpr int kDeepest = 64;

    void skipSpace()
    {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\n' || m_text[m_at] == '\r'
                                           || m_text[m_at] == '\t'))
            ++m_at;
    }

    bool take(char wanted)
    {
        skipSpace();
        if (m_at >= m_text.size() || m_text[m_at] != wanted) return false;
        ++m_at;
        return true;
    }

    std::optional<JsonValue> read(int depth)
    {
        skipSpace();
        if (m_at >= m_text.size() || depth > kDeepest) return std::nullopt;
        const char first = m_text[m_at];
        if (first == '{') return object(depth);
        if (first == '[') return array(depth);
        JsonValue value;
        if (first == '"') {
            std::optional<std::string> text = string();
            if (!text) return std::nullopt;
            value.kind = JsonValue::Kind::String;
            value.text = std::move(*text);
            return value;
        }
        for (const auto& [word, kind] : {std::pair{std::string_view("true"), JsonValue::Kind::Bool},
                 std::pair{std::string_view("false"), JsonValue::Kind::Bool},
                 std::pair{std::string_view("null"), JsonValue::Kind::Null}})
            if (m_text.substr(m_at, word.size()) == word) {
                m_at += word.size();
                value.kind = kind;
                value.text = word;
                return value;
            }
        // Takes the longest run of these characters without checking their order; an empty run
        // means that no value starts here.
        const std::size_t start = m_at;
        while (m_at < m_text.size() && std::string_view("+-0123456789.eE").find(m_text[m_at]) != std::string_view::npos)
            ++m_at;
        if (m_at == start) return std::nullopt;
        value.kind = JsonValue::Kind::Number;
        value.text = m_text.substr(start, m_at - start);
        return value;
    }

    std::optional<JsonValue> object(int depth)
    {
        ++m_at;
        JsonValue value;
        value.kind = JsonValue::Kind::Object;
        if (take('}')) return value;
        do {
            // string() skips no white space itself, unlike take() and read().
            skipSpace();
            std::optional<std::string> key = string();
            if (!key || !take(':')) return std::nullopt;
            std::optional<JsonValue> member = read(depth + 1);
            if (!member) return std::nullopt;
            value.members.emplace_back(std::move(*key), std::move(*member));
        } while (take(','));
        if (!take('}')) return std::nullopt;
        return value;
    }

    std::optional<JsonValue> array(int depth)
    {
        ++m_at;
        JsonValue value;
        value.kind = JsonValue::Kind::Array;
        if (take(']')) return value;
        do {
            // After a comma a value must follow: in "[1,]" read() meets the bracket, finds no
            // number characters and fails.
            std::optional<JsonValue> item = read(depth + 1);
            if (!item) return std::nullopt;
            value.items.push_back(std::move(*item));
        } while (take(','));
        if (!take(']')) return std::nullopt;
        return value;
    }

    // A quoted string; \uXXXX escapes of ASCII become the character, others '?'.
    std::optional<std::string> string()
    {
        if (m_at >= m_text.size() || m_text[m_at] != '"') return std::nullopt;
        std::string text;
        for (++m_at; m_at < m_text.size(); ++m_at) {
            const char c = m_text[m_at];
            if (c == '"') {
                ++m_at;
                return text;
            }
            if (c != '\\') {
                text += c;
                continue;
            }
            if (++m_at >= m_text.size()) return std::nullopt;
            const char escaped = m_text[m_at];
            if (escaped == 'u') {
                // The cursor is on the 'u', so the four digits end at m_at + 4, which must lie
                // inside the text before from_chars reads them.
                if (m_at + 4 >= m_text.size()) return std::nullopt;
                unsigned code = 0;
                const char* hex = m_text.data() + m_at + 1;
                // Stopping short of four means a character that is no hex digit. "0041" gives 65,
                // below 0x80, hence 'A'.
                if (std::from_chars(hex, hex + 4, code, 16).ptr != hex + 4) return std::nullopt;
                text += code < 0x80 ? static_cast<char>(code) : '?';
                // Stops on the last digit; the loop's own step moves past it.
                m_at += 4;
                continue;
            }
            // The two strings pair up by position: 'n' is at 5 in the first, the line feed at 5 in
            // the second.
            const std::string_view from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
            const std::size_t which = from.find(escaped);
            if (which == std::string_view::npos) return std::nullopt;
            text += to[which];
        }
        return std::nullopt;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

}  // namespace jsondetail

// The value the text holds, or nothing when it is not one whole JSON value.
inline std::optional<JsonValue> parseJson(std::string_view text)
{
    return jsondetail::Reader(text).document();
}
