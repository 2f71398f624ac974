/*
 * Bounds nesting with a linear scan before the recursive parser sees the text; a parse failure
 * comes back as an empty optional.
 */
#include "json_input.h"

namespace sandbox {

bool nestingWithin(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        // A backslash makes the next character literal, so an escaped quote does not end the
        // string.
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                // With limit 1, "[[1]]" is refused at its second "[".
                if (++depth > limit) return false;
                break;
            case ']':
            case '}':
                // A stray closer at depth zero is ignored rather than underflowing; the parser
                // rejects such text.
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return true;
}

std::optional<Json> parseOutsideJson(std::string_view text) {
    if (!nestingWithin(text)) return std::nullopt;
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace sandbox
