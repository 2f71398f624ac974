// Property dictionaries of records: C++ has no reflection, so a record declares its fields once, in order, as
// a list of names with readers, and `propertyDictionary` walks that list. The account flows turn a UserModel
// into the "extension" text of login and bind requests this way.
#pragma once

#include "platform/foundation/values.h"

#include <concepts>
#include <span>
#include <string>

namespace corvane {

// One declared field of a record: its property name and how to read its value (null when it is not set).
template <class Record>
struct ModelField {
    const char* name;
    platform::Value (*read)(const Record&);
};

// Records that declare their fields: `static std::span<const ModelField<R>> declaredFields()`.
template <class Record>
concept DeclaresFields = requires {
    { Record::declaredFields() } -> std::convertible_to<std::span<const ModelField<Record>>>;
};

// Name -> value for the declared fields in declaration order, keeping only values that are texts or numbers;
// an unset field or a value of any other kind is left out.
template <DeclaresFields Record>
platform::Value propertyDictionary(const Record& record) {
    platform::Value dictionary = platform::Value::object();
    for (const auto& declared : Record::declaredFields()) {
        platform::Value value = declared.read(record);
        if (value.is_string() || value.is_number()) dictionary[declared.name] = std::move(value);
    }
    return dictionary;
}

}  // namespace corvane
