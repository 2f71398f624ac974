// Keychain records as stored bytes: whatever a crash or another program left in an item must decode to a
// value or to nothing, and a value that decodes must archive and decode again to itself.
#include "platform/foundation/keyed_archive.h"
#include "sdk/account/user_model.h"
#include "support/fuzz_app.h"

#include <cstdlib>

namespace {

// What a decoded archive holds, as text. The property-list writer shares equal data items only when their
// addresses happen to meet in its table, so two archives of one record may differ in bytes; what they hold
// may not. A stored NaN prints as null on both sides, so it still counts as the same record.
std::string textOf(const platform::Value& value) {
    return value.dump(-1, ' ', false, platform::Value::error_handler_t::replace);
}

std::string contentOf(const platform::ArchivedObject& object) {
    if (const auto* value = std::get_if<platform::Value>(&object)) return "value " + textOf(*value);
    const auto& record = std::get<std::shared_ptr<platform::Codable>>(object);
    if (!record) return "no record";
    return "record " + record->archivedClassName() + " " + textOf(record->encodeFields());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    // The SDK's record class registers its decoder when the library loads; make sure it is loaded.
    static const bool registered = [] {
        (void)corvane::UserModel();
        return true;
    }();
    (void)registered;
    const platform::Bytes bytes(data, data + size);
    auto decoded = platform::KeyedArchive::unarchive(bytes);
    if (!decoded) return 0;
    // The first archive may change what it stores (a broken character becomes U+FFFD); from then on a record
    // reads back as it was written.
    auto redecoded = platform::KeyedArchive::unarchive(platform::KeyedArchive::archive(*decoded));
    if (!redecoded) std::abort();
    auto third = platform::KeyedArchive::unarchive(platform::KeyedArchive::archive(*redecoded));
    if (!third || contentOf(*third) != contentOf(*redecoded)) std::abort();
    return 0;
}
