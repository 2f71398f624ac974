#include "platform/foundation/property_list.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/nesting_limit.h"
#include "platform/foundation/utf8_text.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// The keyed archive spends two property-list levels (a wrapper and its object list) on each level of a value
// and a few on its envelope; this reads every archive that holds a value of kMaxNestingDepth levels, and no
// deeper.
constexpr int kMaxPropertyListDepth = 2 * kMaxNestingDepth + 8;

std::optional<Value> toValue(plist_t node, int depth) {
    if (node == nullptr || depth > kMaxPropertyListDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            // Integers are stored as 64-bit two's complement; negative values come back through the cast.
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            return Value(static_cast<long long>(v));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING: {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            // An ASCII text object may hold any byte; what is not UTF-8 could not be written back.
            Value v = text ? validUtf8(text) : std::string();
            std::free(text);
            return v;
        }
        case PLIST_DATA: {
            char* data = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &data, &length);
            Bytes bytes(data, data + length);
            std::free(data);
            return Value::binary(std::move(bytes));
        }
        case PLIST_ARRAY: {
            Value array = Value::array();
            uint32_t count = plist_array_get_size(node);
            for (uint32_t i = 0; i < count; ++i) {
                auto item = toValue(plist_array_get_item(node, i), depth + 1);
                if (!item) return std::nullopt;
                array.push_back(std::move(*item));
            }
            return array;
        }
        case PLIST_DICT: {
            Value dict = Value::object();
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, &key, &item);
                if (key == nullptr) break;
                std::string name = validUtf8(key);
                std::free(key);
                auto value = toValue(item, depth + 1);
                if (!value) {
                    std::free(iter);
                    return std::nullopt;
                }
                dict[name] = std::move(*value);
            }
            std::free(iter);
            return dict;
        }
        default:
            return std::nullopt;
    }
}

plist_t fromValue(const Value& value) {
    switch (value.type()) {
        case Value::value_t::boolean:
            return plist_new_bool(value.get<bool>() ? 1 : 0);
        case Value::value_t::number_integer:
            return plist_new_uint(static_cast<uint64_t>(value.get<long long>()));
        case Value::value_t::number_unsigned:
            return plist_new_uint(value.get<unsigned long long>());
        case Value::value_t::number_float:
            return plist_new_real(value.get<double>());
        case Value::value_t::string:
            // libplist cuts a text short at its first byte that is not UTF-8 (or writes a list that no longer
            // reads); a broken character is kept as U+FFFD instead.
            return plist_new_string(validUtf8(value.get_ref<const std::string&>()).c_str());
        case Value::value_t::binary: {
            const auto& bytes = value.get_binary();
            return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        case Value::value_t::array: {
            plist_t array = plist_new_array();
            for (const auto& item : value) plist_array_append_item(array, fromValue(item));
            return array;
        }
        case Value::value_t::object: {
            plist_t dict = plist_new_dict();
            for (const auto& [key, item] : value.items())
                plist_dict_set_item(dict, validUtf8(key).c_str(), fromValue(item));
            return dict;
        }
        default:
            // Property lists have no null; an empty text stands in for it in the XML form of the defaults.
            return plist_new_string("");
    }
}

std::uint64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// True when a text object of a binary property list holds a NUL character. libplist takes its texts for C
// strings and aborts the process (a failed assertion) when it reads such a key or text, so these files are
// refused as damaged before it sees them; a property list the platform writes never holds one.
bool binaryTextHoldsNul(std::string_view bytes) {
    constexpr std::size_t kTrailer = 32;
    if (bytes.size() < 8 + kTrailer) return false;
    const std::size_t trailer = bytes.size() - kTrailer;
    const std::size_t offsetSize = static_cast<unsigned char>(bytes[trailer + 6]);
    const std::uint64_t objects = bigEndian(bytes, trailer + 8, 8);
    const std::uint64_t table = bigEndian(bytes, trailer + 24, 8);
    if (offsetSize == 0 || offsetSize > 8 || table >= trailer || objects > (trailer - table) / offsetSize)
        return false;
    for (std::uint64_t i = 0; i < objects; ++i) {
        const std::uint64_t at = bigEndian(bytes, table + i * offsetSize, offsetSize);
        if (at >= trailer) continue;  // libplist refuses the file itself
        const unsigned marker = static_cast<unsigned char>(bytes[at]);
        const unsigned type = marker >> 4;
        if (type != 0x5 && type != 0x6) continue;  // ASCII and UTF-16 texts
        std::uint64_t length = marker & 0x0F;
        std::size_t start = at + 1;
        if (length == 0x0F) {
            if (start >= trailer) continue;
            const unsigned sizeMarker = static_cast<unsigned char>(bytes[start]);
            const std::size_t sizeBytes = std::size_t{1} << (sizeMarker & 0x0F);
            if ((sizeMarker >> 4) != 0x1 || sizeBytes > 8 || sizeBytes > trailer - start - 1) continue;
            length = bigEndian(bytes, start + 1, sizeBytes);
            start += 1 + sizeBytes;
        }
        const std::size_t unit = type == 0x6 ? 2 : 1;
        if (start > trailer || length > (trailer - start) / unit) continue;
        for (std::uint64_t c = 0; c < length; ++c) {
            const std::size_t pos = start + c * unit;
            if (bytes[pos] == '\0' && (unit == 1 || bytes[pos + 1] == '\0')) return true;
        }
    }
    return false;
}

// The same for XML, whose parser keeps a raw NUL byte inside a text (XML allows none anywhere).
bool xmlTextHoldsNul(std::string_view bytes) {
    return bytes.find('\0') != std::string_view::npos;
}

}  // namespace

std::optional<Value> parsePropertyList(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
    const bool binary = bytes.substr(0, 8) == "bplist00";
    if (binary ? binaryTextHoldsNul(bytes) : xmlTextHoldsNul(bytes)) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    PlistPtr owner(root);
    if (root == nullptr) return std::nullopt;
    return toValue(root, 0);
}

std::string xmlPropertyList(const Value& value) {
    PlistPtr root(fromValue(value));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::string text = xml ? std::string(xml, length) : std::string();
    plist_to_xml_free(xml);
    return text;
}

Bytes binaryPropertyList(const Value& value) {
    PlistPtr root(fromValue(value));
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &bin, &length);
    Bytes bytes = bin ? Bytes(bin, bin + length) : Bytes();
    plist_to_bin_free(bin);
    return bytes;
}

std::optional<Value> readPropertyListFile(const std::string& path) {
    auto content = AppSandbox::readFile(path);
    if (!content) return std::nullopt;
    return parsePropertyList(*content);
}

std::optional<Value> readOwnPropertyListFile(const std::string& path) {
    const FileRead file = AppSandbox::readOwnFile(path);
    if (!file.read()) return std::nullopt;
    return parsePropertyList(file.content);
}

}  // namespace platform
