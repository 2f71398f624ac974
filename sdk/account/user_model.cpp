/*
 * Gives UserModel its declared fields for the property dictionary, its keyed-archive encoding and
 * decoding, and the username and uid picks used by requests. Two tables drive this.
 * kDeclaredFields reads each member through its own readField instantiation. kArchivedFields is
 * walked in the same order by encodeFields and decode, so whatever one writes the other reads
 * back. Registration with the keyed archive runs at library load, through a namespace-scope
 * initializer.
 */
#include "sdk/account/user_model.h"

#include "sdk/ui/sdk_utils.h"

#include <initializer_list>
#include <mutex>

namespace corvane {

using platform::Value;

namespace {

using Member = std::optional<std::string> UserModel::*;

// One reader per member, chosen at compile time through the member pointer; an unset member reads
// as null, which propertyDictionary then leaves out.
template <Member member>
Value readField(const UserModel& model) {
    const auto& text = model.*member;
    return text ? Value(*text) : Value();
}

// Same order as the members in the header, which is the order the extension text lists them in.
constexpr std::array<ModelField<UserModel>, 11> kDeclaredFields{{
    {"userID", &readField<&UserModel::userID>},
    {"email", &readField<&UserModel::email>},
    {"mobile", &readField<&UserModel::mobile>},
    {"code", &readField<&UserModel::code>},
    {"firstName", &readField<&UserModel::firstName>},
    {"lastName", &readField<&UserModel::lastName>},
    {"name", &readField<&UserModel::name>},
    {"apple", &readField<&UserModel::apple>},
    {"google", &readField<&UserModel::google>},
    {"idToken", &readField<&UserModel::idToken>},
    {"verify", &readField<&UserModel::verify>},
}};

struct ArchivedField {
    const char* key;
    Member member;
};

constexpr std::array<ArchivedField, 6> kArchivedFields{{
    {"userID", &UserModel::userID},
    {"email", &UserModel::email},
    {"firstName", &UserModel::firstName},
    {"lastName", &UserModel::lastName},
    {"name", &UserModel::name},
    {"idToken", &UserModel::idToken},
}};

// Skips unset and empty texts alike: with email "" and mobile "555", loginUsername gives "555";
// nothing when every candidate is empty.
std::optional<std::string> firstNonEmpty(
    std::initializer_list<const std::optional<std::string>*> candidates) {
    for (const auto* candidate : candidates) {
        if (*candidate && !(*candidate)->empty()) return **candidate;
    }
    return std::nullopt;
}

// Archived models must decode whenever the library is loaded, before anything reads the "Facebook" record.
const bool kRegisteredAtLoad = (UserModel::registerArchiveClass(), true);

}  // namespace

std::span<const ModelField<UserModel>> UserModel::declaredFields() {
    return kDeclaredFields;
}

Value UserModel::encodeFields() const {
    Value fields = Value::object();
    // Every archived key is written, unset ones as null, so a reader always finds the same six keys.
    for (const auto& archived : kArchivedFields) {
        const auto& text = this->*archived.member;
        fields[archived.key] = text ? Value(*text) : Value();
    }
    return fields;
}

std::shared_ptr<UserModel> UserModel::decode(const Value& fields) {
    auto model = std::make_shared<UserModel>();
    for (const auto& archived : kArchivedFields) {
        const Value& value = platform::field(fields, archived.key);
        // A key that is missing or holds no text leaves the member unset, so a null written by
        // encodeFields comes back unset.
        if (value.is_string()) (*model).*archived.member = value.get<std::string>();
    }
    return model;
}

void UserModel::registerArchiveClass() {
    static std::once_flag once;
    // call_once makes the load-time call and any later call register the decoder only once.
    std::call_once(once, [] {
        platform::KeyedArchive::registerClass(kArchivedClassName, [](const Value& fields) {
            return std::static_pointer_cast<platform::Codable>(UserModel::decode(fields));
        });
    });
    (void)kRegisteredAtLoad;
}

std::optional<std::string> UserModel::loginUsername() const {
    return firstNonEmpty({&email, &mobile, &userID, &apple, &google});
}

std::optional<std::string> UserModel::checkBindUid() const {
    return firstNonEmpty({&email, &userID});
}

std::string extensionText(const UserModel& model) {
    // A property dictionary is always an object, so the JSON utility always has a text for it.
    return SDKUtils::jsonText(propertyDictionary(model)).value_or("{}");
}

}  // namespace corvane
