// Values: the one dictionary/array/value type of the SDK and the reading rules every reader shares.
//
// Server answers, stored records, notification payloads and request fields are all `platform::Value`s
// (ordered JSON, so a dictionary keeps its insertion order, as the wire text and the stored records expect).
// Readers never trust a type: a field of the wrong type reads exactly like a missing field.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using Value = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// The plain text form of a value, as the request text and the record readers print it: text as is, integers
// in decimal, booleans "1"/"0", reals in their shortest form, null as "<null>", containers as compact JSON.
std::string textForm(const Value& value);

// The text form of a value that is text or a number; absent for anything else (null, bool, containers).
std::optional<std::string> scalarText(const Value& value);

// The integer value of a number or of a text that holds one ("12", " 7"); absent otherwise.
std::optional<long long> integerValue(const Value& value);

// The decimal value of a number or of a numeric text; absent otherwise.
std::optional<double> doubleValue(const Value& value);

// The boolean value of a boolean, a number (non-zero is true) or a text ("true"/"yes"/a non-zero number).
std::optional<bool> boolValue(const Value& value);

// The text when the value is a text with at least one character.
std::optional<std::string> nonEmptyText(const Value& value);

// True when the value is a dictionary or array with at least one entry.
bool hasEntries(const Value& value);

// Field access that never throws: the member of a dictionary, or null when the value is not a dictionary or
// the key is missing.
const Value& field(const Value& dict, std::string_view key);

// Nested field access: field(field(dict, a), b)...
const Value& path(const Value& dict, std::initializer_list<std::string_view> keys);

// The dictionary at a field, or an empty dictionary when the field is missing or not a dictionary.
Value dictionaryField(const Value& dict, std::string_view key);

// Parses JSON text; absent when the text is not valid JSON.
std::optional<Value> parseJSON(std::string_view text);

}  // namespace platform
