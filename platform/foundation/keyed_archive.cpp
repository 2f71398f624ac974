#include "platform/foundation/keyed_archive.h"

#include "platform/foundation/nesting_limit.h"
#include "platform/foundation/property_list.h"

#include <map>
#include <mutex>

namespace platform {

// The archive is a binary property list:
//   {"$archiver": "CorvaneKeyedArchive", "$version": 1, "$top": <object>}
// where an object is a text, number, boolean or data item as itself, or a dictionary naming its "$class":
//   NSDictionary {"NS.keys": [...], "NS.objects": [...]}   (keeps the dictionary's order)
//   NSArray      {"NS.objects": [...]}
//   NSNull       {}
//   a record     {"fields": <NSDictionary of its archived keys>}
namespace {

constexpr const char* kArchiver = "CorvaneKeyedArchive";
// The encoder and the decoder accept the same depth, so that whatever is archived can be read back.
constexpr int kMaxDepth = kMaxNestingDepth;

std::mutex& classesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, KeyedArchive::Decoder>& classes() {
    static std::map<std::string, KeyedArchive::Decoder> registered;
    return registered;
}

// Nothing when the value nests deeper than the decoder reads: such a value is refused, not half stored.
std::optional<Value> encodeValue(const Value& value, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    switch (value.type()) {
        case Value::value_t::object: {
            Value keys = Value::array();
            Value objects = Value::array();
            for (const auto& [key, item] : value.items()) {
                auto encoded = encodeValue(item, depth + 1);
                if (!encoded) return std::nullopt;
                keys.push_back(key);
                objects.push_back(std::move(*encoded));
            }
            return Value{{"$class", "NSDictionary"}, {"NS.keys", keys}, {"NS.objects", objects}};
        }
        case Value::value_t::array: {
            Value objects = Value::array();
            for (const auto& item : value) {
                auto encoded = encodeValue(item, depth + 1);
                if (!encoded) return std::nullopt;
                objects.push_back(std::move(*encoded));
            }
            return Value{{"$class", "NSArray"}, {"NS.objects", objects}};
        }
        case Value::value_t::null:
            return Value{{"$class", "NSNull"}};
        default:
            return value;
    }
}

std::optional<Value> decodeValue(const Value& node, int depth);

std::optional<Value> decodeDictionary(const Value& node, int depth) {
    const Value& keys = field(node, "NS.keys");
    const Value& objects = field(node, "NS.objects");
    if (!keys.is_array() || !objects.is_array() || keys.size() != objects.size()) return std::nullopt;
    Value dict = Value::object();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!keys[i].is_string()) return std::nullopt;
        auto item = decodeValue(objects[i], depth + 1);
        if (!item) return std::nullopt;
        dict[keys[i].get<std::string>()] = std::move(*item);
    }
    return dict;
}

std::optional<Value> decodeValue(const Value& node, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    if (!node.is_object()) {
        if (node.is_array()) return std::nullopt;  // arrays are always wrapped
        return node;
    }
    auto cls = nonEmptyText(field(node, "$class"));
    if (!cls) return std::nullopt;
    if (*cls == "NSDictionary") return decodeDictionary(node, depth);
    if (*cls == "NSNull") return Value();
    if (*cls == "NSArray") {
        const Value& objects = field(node, "NS.objects");
        if (!objects.is_array()) return std::nullopt;
        Value array = Value::array();
        for (const auto& item : objects) {
            auto decoded = decodeValue(item, depth + 1);
            if (!decoded) return std::nullopt;
            array.push_back(std::move(*decoded));
        }
        return array;
    }
    return std::nullopt;  // records only at the top
}

}  // namespace

void KeyedArchive::registerClass(const std::string& className, Decoder decoder) {
    std::lock_guard lock(classesMutex());
    classes()[className] = std::move(decoder);
}

// A value nested deeper than kMaxNestingDepth archives to no bytes, which never unarchive: the caller keeps
// what it had instead of storing something unreadable.
Bytes KeyedArchive::archive(const ArchivedObject& object) {
    std::optional<Value> top;
    if (const auto* value = std::get_if<Value>(&object)) {
        top = encodeValue(*value, 0);
    } else {
        const auto& record = std::get<std::shared_ptr<Codable>>(object);
        if (!record) {
            top = encodeValue(Value(), 0);
        } else if (auto fields = encodeValue(record->encodeFields(), 1)) {
            top = Value{{"$class", record->archivedClassName()}, {"fields", std::move(*fields)}};
        }
    }
    if (!top) return Bytes();
    return binaryPropertyList(Value{{"$archiver", kArchiver}, {"$version", 1}, {"$top", std::move(*top)}});
}

std::optional<ArchivedObject> KeyedArchive::unarchive(const Bytes& bytes) {
    static constexpr std::string_view kBinaryMagic = "bplist00";
    if (bytes.size() < kBinaryMagic.size() ||
        std::string_view(reinterpret_cast<const char*>(bytes.data()), kBinaryMagic.size()) != kBinaryMagic) {
        return std::nullopt;
    }
    auto root =
        parsePropertyList(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!root || !root->is_object() || field(*root, "$archiver") != kArchiver) return std::nullopt;
    const Value& top = field(*root, "$top");
    auto cls = nonEmptyText(field(top, "$class"));
    if (cls && *cls != "NSDictionary" && *cls != "NSArray" && *cls != "NSNull") {
        Decoder decoder;
        {
            std::lock_guard lock(classesMutex());
            auto found = classes().find(*cls);
            if (found == classes().end()) return std::nullopt;
            decoder = found->second;
        }
        auto fields = decodeValue(field(top, "fields"), 1);
        if (!fields || !fields->is_object()) return std::nullopt;
        auto record = decoder(*fields);
        if (!record) return std::nullopt;
        return ArchivedObject(std::move(record));
    }
    if (top.is_null() && !root->contains("$top")) return std::nullopt;
    auto value = decodeValue(top, 0);
    if (!value) return std::nullopt;
    return ArchivedObject(std::move(*value));
}

}  // namespace platform
