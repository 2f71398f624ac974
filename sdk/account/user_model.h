// UserModel: who is signing in. Every account operation fills one (the account flows, the Facebook, Google
// and Apple adapters) and sends it as the "extension" text; the Facebook adapter keeps the signed-in Facebook
// user's model archived in the keychain record "Facebook".
#pragma once

#include "platform/foundation/keyed_archive.h"
#include "sdk/account/model_properties.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

class UserModel : public platform::Codable {
  public:
    // Declared in this order on purpose: the "extension" text lists the fields in it.
    std::optional<std::string> userID;
    std::optional<std::string> email;
    std::optional<std::string> mobile;
    std::optional<std::string> code;  // country calling code, digits only
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<std::string> name;
    std::optional<std::string> apple;   // Sign in with Apple user identifier
    std::optional<std::string> google;  // e-mail of the Google account
    std::optional<std::string> idToken;
    std::optional<std::string> verify;  // verification code as typed

    static std::span<const ModelField<UserModel>> declaredFields();

    // The archive holds only "userID", "email", "firstName", "lastName", "name" and "idToken": the other
    // fields (a phone number, a typed code) belong to one operation and must not outlive it.
    static constexpr const char* kArchivedClassName = "UserModel";
    std::string archivedClassName() const override { return kArchivedClassName; }
    platform::Value encodeFields() const override;
    static std::shared_ptr<UserModel> decode(const platform::Value& fields);

    // Makes archived models readable by the keyed archive. The library does it when it is loaded; calling it
    // again is harmless.
    static void registerArchiveClass();

    // The "username" of a login request: the first non-empty of email, mobile, userID, apple, google.
    std::optional<std::string> loginUsername() const;
    // The "uid" of a check-bind request: email, else userID.
    std::optional<std::string> checkBindUid() const;
};

// The "extension" field of login and bind requests: the model's property dictionary as pretty-printed JSON.
std::string extensionText(const UserModel& model);

}  // namespace corvane
