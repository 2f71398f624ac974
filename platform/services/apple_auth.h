// Sign in with Apple: the stand-in for the system's authorization services. The SDK's Apple adapter builds an
// Apple ID request, hands it to an authorization controller with itself as delegate and presentation
// provider, and reads back a credential or an error. The service exists from system 13 on (per the device
// profile).
//
// Scripted through the device profile key "apple" (read when the answer is made):
//   {"answer": "appleID" | "password" | "other" | "error"   (default appleID)
//    "user": "..."                                           (the credential's user identifier or user name;
//                                                             default "001234.corvaneplayer.0001")
//    "email": "...", "fullName": "..."                       (only given when the request asked for the
//    scope) "errorCode": 1000..1004}                                (for "error"; default 1001, cancelled)
// "signingKey" and "tokenLifetime" script the identity token (identity_token.h).
// Answers come on the main thread after performRequests returns.
#pragma once

#include "platform/foundation/values.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::apple_auth {

inline constexpr const char* kScopeEmail = "email";
inline constexpr const char* kScopeFullName = "full_name";

inline constexpr int kErrorUnknown = 1000;
inline constexpr int kErrorCanceled = 1001;
inline constexpr int kErrorInvalidResponse = 1002;
inline constexpr int kErrorNotHandled = 1003;
inline constexpr int kErrorFailed = 1004;

struct AppleIDRequest {
    std::vector<std::string> requestedScopes;
};

struct AppleIDCredential {
    std::string user;
    std::optional<std::string> email;
    std::optional<std::string> fullName;
    // Signed: issuer, the app's bundle id as audience, the user, the e-mail when asked (identity_token.h).
    std::optional<std::string> identityToken;
};

struct PasswordCredential {
    std::string user;
    std::string password;
};

// A credential of a kind the app did not ask for.
struct OtherCredential {
    std::string kind;
};

using Credential = std::variant<AppleIDCredential, PasswordCredential, OtherCredential>;

struct AuthorizationError {
    int code = kErrorUnknown;
    std::string description;
};

class AuthorizationController;

class AuthorizationControllerDelegate {
  public:
    virtual ~AuthorizationControllerDelegate() = default;
    virtual void didCompleteWithAuthorization(AuthorizationController& controller,
                                              const Credential& credential) = 0;
    virtual void didCompleteWithError(AuthorizationController& controller,
                                      const AuthorizationError& error) = 0;
};

class PresentationContextProviding {
  public:
    virtual ~PresentationContextProviding() = default;
    // The window the sheet is shown over; the stand-in only checks that one is given.
    virtual bool hasPresentationAnchor(AuthorizationController& controller) = 0;
};

class AuthorizationController : public std::enable_shared_from_this<AuthorizationController> {
  public:
    static std::shared_ptr<AuthorizationController> create(std::vector<AppleIDRequest> requests);

    // Both are held weakly, as the system holds them.
    std::weak_ptr<AuthorizationControllerDelegate> delegate;
    std::weak_ptr<PresentationContextProviding> presentationContextProvider;

    const std::vector<AppleIDRequest>& requests() const { return requests_; }

    // Shows the sheet; the controller keeps itself alive until it has answered its delegate.
    void performRequests();

    // Sign in with Apple exists on this system (13 and later).
    static bool isAvailable();

    // The scopes of every performed request, oldest first, for tests and the demo.
    static Value journal();

  private:
    explicit AuthorizationController(std::vector<AppleIDRequest> requests) : requests_(std::move(requests)) {}
    std::vector<AppleIDRequest> requests_;
};

}  // namespace platform::apple_auth
