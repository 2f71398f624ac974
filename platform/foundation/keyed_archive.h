// The keyed archive: objects to binary property-list bytes and back, for the keychain records.
//
// Dictionaries (in their own order), arrays, texts, numbers, booleans and null round-trip; so do record
// classes that register their archived keys. Decoding is defensive: bytes that are not such an archive, an
// unknown class or a malformed layout give nothing, never a crash.
#pragma once

#include "platform/foundation/values.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace platform {

// A record class that can be archived: it names its class and gives its archived keys with their values.
class Codable {
  public:
    virtual ~Codable() = default;
    virtual std::string archivedClassName() const = 0;
    // The archived keys and their values, in a dictionary.
    virtual Value encodeFields() const = 0;
};

// What an archive holds: a plain value (dictionary, array, text, number...) or a record object.
using ArchivedObject = std::variant<Value, std::shared_ptr<Codable>>;

class KeyedArchive {
  public:
    using Decoder = std::function<std::shared_ptr<Codable>(const Value& fields)>;

    // Makes a record class decodable. Its decoder receives the archived keys it wrote (missing ones are
    // absent).
    static void registerClass(const std::string& className, Decoder decoder);

    // Empty when the object nests deeper than an archive may (kMaxNestingDepth), which unarchive would
    // refuse. Texts that are not UTF-8 are kept with U+FFFD for each broken byte.
    static Bytes archive(const ArchivedObject& object);
    static std::optional<ArchivedObject> unarchive(const Bytes& bytes);
};

}  // namespace platform
