/*
 * Implements the tolerant readers over nlohmann ordered_json: text, integer, real and boolean
 * conversions that answer nothing instead of throwing on a wrong type, field lookups that fall
 * back to one static null, and a JSON parser that counts nesting first. integerValue and boolValue
 * also accept numeric texts, and boolValue relies on doubleValue for texts that start with no
 * letter it knows. path and dictionaryField are built on field.
 */
#include "platform/foundation/values.h"

#include "platform/foundation/nesting_limit.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace platform {

namespace {

std::string shortestReal(double d) {
    // Whole reals below 1e15 in magnitude print as integers, so 3.0 gives "3"; the bound keeps the
    // cast to long long in range. Others take to_chars' shortest round-trip form, 0.1 giving
    // "0.1".
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
        return std::to_string(static_cast<long long>(d));
    }
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string textForm(const Value& value) {
    switch (value.type()) {
        case Value::value_t::string:
            return value.get<std::string>();
        case Value::value_t::number_integer:
            return std::to_string(value.get<long long>());
        case Value::value_t::number_unsigned:
            return std::to_string(value.get<unsigned long long>());
        case Value::value_t::number_float:
            return shortestReal(value.get<double>());
        case Value::value_t::boolean:
            // True and the integer 1 share the text form "1".
            return value.get<bool>() ? "1" : "0";
        case Value::value_t::null:
            return "<null>";
        default:
            return value.dump();
    }
}

std::optional<std::string> scalarText(const Value& value) {
    // Booleans are left out here even though textForm would give them "1" or "0".
    if (value.is_string() || value.is_number()) return textForm(value);
    return std::nullopt;
}

std::optional<long long> integerValue(const Value& value) {
    // A number past the 64-bit signed range has no integer value (converting it would wrap, or for a real be
    // undefined): it reads like any other field that holds no integer.
    if (value.is_number_unsigned()) {
        const auto u = value.get<unsigned long long>();
        // For example 2^63 stored as unsigned is over the limit and answers nothing.
        if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(u);
    }
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_float()) {
        double d = value.get<double>();
        // 2^63 is exact as a double while LLONG_MAX is not (it rounds up to 2^63), so the upper
        // test is d >= 2^63; -2^63 itself passes.
        constexpr double kLimit = 9223372036854775808.0;  // 2^63
        if (!std::isfinite(d) || d < -kLimit || d >= kLimit) return std::nullopt;
        // The cast truncates toward zero: 3.7 gives 3, -3.7 gives -3.
        return static_cast<long long>(d);
    }
    if (value.is_string()) {
        // A numeric text reads as its leading integer, as the platform's integerValue does ("12" -> 12, "3.7"
        // -> 3).
        std::string_view text = trimmed(value.get_ref<const std::string&>());
        // from_chars accepts a leading minus but not a plus, so the plus is dropped here and "+12"
        // gives 12.
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        long long result = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
        // from_chars stops at the first non-digit, so "3.7" and "12abc" give 3 and 12; digits past
        // the long long range set an error and answer nothing.
        if (ec != std::errc() || end == text.data()) return std::nullopt;
        return result;
    }
    return std::nullopt;
}

std::optional<double> doubleValue(const Value& value) {
    // get<double> converts integers too, so 5 reads as 5.0; integers beyond 2^53 may round.
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        std::string text(trimmed(value.get_ref<const std::string&>()));
        if (text.empty()) return std::nullopt;
        char* end = nullptr;
        errno = 0;
        double d = std::strtod(text.c_str(), &end);
        // Overflow or underflow (ERANGE) and texts such as "inf" or "nan" answer nothing; trailing
        // characters are ignored, so " 2.5x" reads as 2.5.
        if (end == text.c_str() || errno == ERANGE || !std::isfinite(d)) return std::nullopt;
        return d;
    }
    return std::nullopt;
}

std::optional<bool> boolValue(const Value& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0.0;
    if (value.is_string()) {
        std::string_view text = trimmed(value.get_ref<const std::string&>());
        if (text.empty()) return std::nullopt;
        // Only the first letter counts: "Yes", "true" and "yolo" are true, "No" and "false" false.
        char first = static_cast<char>(std::tolower(static_cast<unsigned char>(text.front())));
        if (first == 't' || first == 'y') return true;
        if (first == 'f' || first == 'n') return false;
        // A text starting with neither letter falls back to its numeric value, "0.0" false and "2"
        // true; any other text, such as "maybe", is false rather than absent.
        if (auto number = doubleValue(value)) return *number != 0.0;
        return false;
    }
    return std::nullopt;
}

std::optional<std::string> nonEmptyText(const Value& value) {
    if (value.is_string() && !value.get_ref<const std::string&>().empty()) return value.get<std::string>();
    return std::nullopt;
}

bool hasEntries(const Value& value) {
    return (value.is_object() || value.is_array()) && !value.empty();
}

const Value& field(const Value& dict, std::string_view key) {
    // A missing key refers to this one static null; a found member is a reference into dict and
    // lives only as long as dict does.
    static const Value null;
    if (!dict.is_object()) return null;
    auto it = dict.find(key);
    return it == dict.end() ? null : *it;
}

const Value& path(const Value& dict, std::initializer_list<std::string_view> keys) {
    const Value* current = &dict;
    // Once a level is missing or not a dictionary, every later key lands on the static null, so
    // path(v, {"a", "b"}) on {"a":1} is null.
    for (auto key : keys) current = &field(*current, key);
    return *current;
}

Value dictionaryField(const Value& dict, std::string_view key) {
    const Value& value = field(dict, key);
    // Returns a copy, unlike field, so the result outlives dict.
    return value.is_object() ? value : Value::object();
}

namespace {

// Counts brackets outside strings without building anything, so a hostile document is refused before the
// parser and everything after it walk its levels.
bool nestsWithinLimit(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                // An escaped quote does not end the string, so brackets after \" still count as
                // string text.
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The document is refused as soon as the depth passes kMaxNestingDepth, before the
            // rest of the text is read.
            if (++depth > kMaxNestingDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

// Refuses a document nested deeper than kMaxNestingDepth: this is the one parser for text from outside.
std::optional<Value> parseJSON(std::string_view text) {
    if (!nestsWithinLimit(text)) return std::nullopt;
    // With no callback and exceptions off, invalid text gives a discarded value instead of
    // throwing.
    Value parsed = Value::parse(text, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace platform
